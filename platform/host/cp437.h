// Code page 437 as the PC's character generator drew it, in Unicode.
//
// Every byte has a glyph: 1-31 and 127 are the symbols the PC shows for
// control bytes (☺ ☻ ♥ ... ⌂), 0 is drawn blank and 255 is the no-break
// space, also blank. Texts stay CP437 bytes everywhere; only the host edges
// (the sysop's terminal, a test's terminal emulator) translate.
#ifndef PORTICO_PLATFORM_HOST_CP437_H_
#define PORTICO_PLATFORM_HOST_CP437_H_

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// The glyph of a CP437 byte.
char32_t Cp437ToUnicode(uint8_t byte);

// The CP437 byte whose glyph is `code_point` (including the control-byte
// symbols, so U+263A gives 1, and ASCII 32-126 as themselves); a few look-alike
// letters (Greek beta and mu, the ohm sign) find the glyph the PC used for
// them. Nothing for code points the PC cannot show, ASCII controls included.
std::optional<uint8_t> Cp437FromUnicode(char32_t code_point);

// Appends the UTF-8 form of a code point; one that is not a Unicode scalar
// value (a surrogate, above U+10FFFF) is appended as U+FFFD.
void AppendUtf8(std::string& out, char32_t code_point);

// The glyph of a CP437 byte as UTF-8.
std::string Cp437ToUtf8(uint8_t byte);

}  // namespace platform

#endif  // PORTICO_PLATFORM_HOST_CP437_H_
