// The one way out of a door, the timed pause and the lost-carrier reaction.
#ifndef PORTICO_KIT_SERVICES_CLOSING_H_
#define PORTICO_KIT_SERVICES_CLOSING_H_

#include <functional>

namespace kit {

// Ends a sysop chat for the caller's clock (the chat's time credited, see
// chat.h), writes the drop file back, restores the sharing retry count, closes the
// port and ends the program (platform::ProgramEnd). Never returns.
[[noreturn]] void CloseDoor();
// Waits until the clock's whole seconds have advanced by `seconds`,
// checking the carrier on every pass.
void DelaySeconds(int seconds);
// "Carrier Dropped..." on the console, local mode, the door's lost-carrier
// routine, CloseDoor.
[[noreturn]] void LostCarrier();
// The door's own routine for a lost carrier (logging how the run ended),
// run once, by LostCarrier, before the door closes (not when the carrier
// goes while the door is closing already); a DosError it throws
// goes to the door as from any other kit call. One per run; an empty
// function removes it.
void OnLostCarrier(std::function<void()> routine);
// True from the moment CloseDoor begins: the door is on its way out.
bool Closing();

}  // namespace kit

#endif  // PORTICO_KIT_SERVICES_CLOSING_H_
