// TEMPORARY stand-in for the status bar and sysop keys of branch `screens`;
// deleted when it is merged. Draws nothing and handles no key.
#include "kit/services/status_bar.h"

namespace kit {

void DrawStatusBar() {}
void HandleSysopKey(const std::string&) {}

}  // namespace kit
