// The sysop's status bar on console lines 24 and 25, and the sysop's
// function keys.
#ifndef PORTICO_KIT_SERVICES_STATUS_BAR_H_
#define PORTICO_KIT_SERVICES_STATUS_BAR_H_

#include <string>

namespace kit {

void DrawStatusBar();
// A local extended key: byte 0 and the scan code.
void HandleSysopKey(const std::string& key);

}  // namespace kit

#endif  // PORTICO_KIT_SERVICES_STATUS_BAR_H_
