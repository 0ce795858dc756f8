// Console window and string-mask helpers of the door kit.
//
// The string masks work on the caller's string in place and never change
// its length; a mask is the low byte of its argument. The console routines
// talk to the PC as the kit's assembly helpers did: BIOS interrupt 10h (page
// 0) for the cursor, reading and scrolling, DOS function 06h for output, so
// an ANSI driver renders what they write. They take and give cursor
// positions 1-based (row 1-25, column 1-80).
//
// ConsolePutChar scrolls rows 1 to 24 and never touches row 25. The window
// routines work inside the rectangle ConsoleSetWindow recorded (the whole
// screen until then). None of these routines reports a status.
#ifndef PORTICO_DRIVERS_CONSOLE_H_
#define PORTICO_DRIVERS_CONSOLE_H_

#include <cstdint>
#include <string>

namespace drivers {

void StrAndByte(std::string& text, const int16_t& mask);
void StrOrByte(std::string& text, const int16_t& mask);
void StrXorByte(std::string& text, const int16_t& mask);
// Byte i becomes text[i] XOR key[i mod key length]; an empty key changes
// nothing.
void StrXorKey(std::string& text, const std::string& key);
// As StrXorKey, each byte further XOR 80h; an empty key changes nothing.
void StrXorKeyHigh(std::string& text, const std::string& key);
void StrReverse(std::string& text);

// Shows the first byte of `character` after translating it through `table`
// (the byte at position v is what v is shown as) and leaves the translated
// byte there. Handles tab, backspace and form feed itself; 0 shows nothing;
// 255 shows a blank. Row and column receive the cursor position to use
// next. An empty character string shows nothing; a byte past the end of a
// short table stands for itself.
void ConsolePutChar(std::string& character, const std::string& table, int16_t& row,
                    int16_t& column);

// Records the window, 1-based corners (clamped to the screen).
void ConsoleSetWindow(const int16_t& top_row, const int16_t& left_column, const int16_t& bottom_row,
                      const int16_t& right_column);
// Shows text inside the window, without translation; row and column receive
// the cursor position.
void WindowPrint(const std::string& text, int16_t& row, int16_t& column);
// Deletes the character at the cursor within the window row, pulling the
// rest of the row left.
void WindowDeleteChar();
// Inserts a blank at the cursor within the window row, pushing the rest of
// the row right; the character in the right column is lost.
void WindowInsertChar();

}  // namespace drivers

#endif  // PORTICO_DRIVERS_CONSOLE_H_
