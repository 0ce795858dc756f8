// The door's 80x25 screen as the escape sequences of an xterm-like terminal
// emulator (the browser's xterm.js), in UTF-8.
//
// Every cell is drawn as its CP437 glyph, so no byte of the screen reaches
// the emulator as a control sequence. Attributes become SGR colours in the
// PC's palette order mapped to ANSI's; blink is SGR 5. The cursor ends
// where the door's cursor is.
#ifndef PORTICO_WEB_SCREEN_ANSI_H_
#define PORTICO_WEB_SCREEN_ANSI_H_

#include <string>

#include "platform/console_protocol/screen_image.h"

namespace web {

using platform::console_protocol::ScreenImage;

// Draws all of `now` on a terminal in any state.
std::string DrawScreen(const ScreenImage& now);

// Turns a terminal that shows `before` into one that shows `now`: only the
// runs of cells that differ (DiffScreens) are drawn. Empty when nothing
// differs.
std::string DrawChanges(const ScreenImage& before, const ScreenImage& now);

}  // namespace web

#endif  // PORTICO_WEB_SCREEN_ANSI_H_
