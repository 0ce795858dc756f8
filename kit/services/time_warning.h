// Warnings at 5, 3 and 1 minutes left; the end of the door when time is up.
#ifndef PORTICO_KIT_SERVICES_TIME_WARNING_H_
#define PORTICO_KIT_SERVICES_TIME_WARNING_H_

namespace kit {

void TimeWarning(double minutes_left);

}  // namespace kit

#endif  // PORTICO_KIT_SERVICES_TIME_WARNING_H_
