// The console print of the language runtime the kit was written in: PRINT,
// COLOR, LOCATE, CSRLIN, POS(0), TAB and VIEW PRINT, on the machine's BIOS
// screen (page 0).
//
// Text is drawn at the cursor in the current colour, every byte as its CP437
// glyph: control bytes (CR, LF, BEL, ESC, the cursor bytes 28-31) are drawn,
// never obeyed, so a caller's bytes echoed here can neither move the cursor
// nor change a colour. A line end is asked for explicitly. Writing column 80
// wraps to column 1 of the next line; a wrap or line end on the bottom line
// of the view region scrolls that region only (lines 1 to 23 unless changed),
// so whatever lies outside it, the status bar on lines 24-25, stays still.
// Rows and columns are 1-based; positions outside the screen are clamped.
#ifndef PORTICO_PLATFORM_RUNTIME_CONSOLE_PRINT_H_
#define PORTICO_PLATFORM_RUNTIME_CONSOLE_PRINT_H_

#include <cstdint>
#include <string_view>

namespace platform {

// The text area that scrolls unless a view region is set.
inline constexpr int kConsoleTextTop = 1;
inline constexpr int kConsoleTextBottom = 23;

// COLOR foreground, background: foreground 0-15, plus 16 to blink; background
// 0-7. A value out of range leaves that half of the colour as it was.
void ConsoleColour(int foreground, int background = 0);
// The attribute byte text is drawn in now (foreground bits 0-3, background
// 4-6, blink bit 7).
uint8_t ConsoleAttribute();

// PRINT text; or, with line_end, PRINT text.
void ConsolePrint(std::string_view text, bool line_end = false);
// The line end alone: column 1 of the next line, scrolling the view region
// when the cursor is on its bottom line.
void ConsoleNewLine();
// PRINT TAB(column);: blanks up to the column (1-80); from a cursor already
// right of it, a line end first.
void ConsoleTab(int column);

// LOCATE row, column.
void ConsoleLocate(int row, int column);
// CSRLIN and POS(0).
int ConsoleRow();
int ConsoleColumn();

// VIEW PRINT top TO bottom: the lines that scroll (1 <= top <= bottom <= 25;
// anything else is ignored). The cursor stays where it is.
void ConsoleView(int top = kConsoleTextTop, int bottom = kConsoleTextBottom);
// CLS 2: blanks the view region in the current colour and puts the cursor
// at column 1 of its top line.
void ConsoleClearView();

}  // namespace platform

#endif  // PORTICO_PLATFORM_RUNTIME_CONSOLE_PRINT_H_
