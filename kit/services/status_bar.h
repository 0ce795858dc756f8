// The sysop's status bar on console lines 24 and 25, and the sysop's
// function keys.
//
// DrawStatusBar writes columns 1 to 79 of both lines from DoorState and the
// clock, each text cut to its field so the layout never shifts; column 80
// is never written and lines 1 to 23 never move. It leaves the colour 15 on
// 0, the text area as the view region, and the cursor where it was, on line
// 23 at most. The caller never sees the bar. HandleSysopKey takes a local
// extended key: F8 sends the caller back (never returns); F4, F7, Alt-X and
// Alt-N flip their switch and redraw the bar; any other key does nothing.
#ifndef PORTICO_KIT_SERVICES_STATUS_BAR_H_
#define PORTICO_KIT_SERVICES_STATUS_BAR_H_

#include <string>

namespace kit {

void DrawStatusBar();
// A local extended key: byte 0 and the scan code.
void HandleSysopKey(const std::string& key);

}  // namespace kit

#endif  // PORTICO_KIT_SERVICES_STATUS_BAR_H_
