// The one way out of a door, the timed pause and the lost-carrier reaction.
#ifndef PORTICO_KIT_SERVICES_CLOSING_H_
#define PORTICO_KIT_SERVICES_CLOSING_H_

namespace kit {

// Writes the drop file back, restores the sharing retry count, closes the
// port and ends the program (platform::ProgramEnd). Never returns.
[[noreturn]] void CloseDoor();
// Waits until the clock's whole seconds have advanced by `seconds`,
// checking the carrier on every pass.
void DelaySeconds(int seconds);
// "Carrier Dropped..." on the console, local mode, CloseDoor.
[[noreturn]] void LostCarrier();

}  // namespace kit

#endif  // PORTICO_KIT_SERVICES_CLOSING_H_
