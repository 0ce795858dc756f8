// CP437 to UTF-8 and back, for a caller whose terminal speaks UTF-8.
//
// Utf8Output turns the door's CP437 bytes into what a UTF-8 terminal shows
// as a CP437 client would: bytes 128-255 become their Unicode characters
// and 127 becomes ⌂; below 32 the bytes a terminal acts on (NUL, BEL, BS,
// TAB, LF, FF, CR, ESC) stay control bytes and the others become the PC's
// glyphs (☺ ♥ ♪), as a display file means them. An escape sequence passes
// untouched: after ESC, bytes 32-126 and control bytes go as they are until
// the sequence's final byte; a byte of 127 or more ends it and is shown.
//
// Utf8Input turns what such a terminal sends into one CP437 byte per
// character: ASCII as it is, any other character as its CP437 byte (the
// PC's glyphs for control bytes included, so ☺ is 1) or '?' when CP437
// lacks it. A character split across reads is joined; a malformed sequence
// (a stray continuation byte, an overlong form, a surrogate, a lead byte
// cut short by another) gives one '?' per byte it took, and the byte that
// broke it is decoded afresh, so nothing after it is swallowed.
#ifndef PORTICO_PLATFORM_HOST_UTF8_H_
#define PORTICO_PLATFORM_HOST_UTF8_H_

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class Utf8Output {
 public:
  Utf8Output();
  // Appends the terminal's form of one CP437 byte.
  void Encode(uint8_t byte, std::string& out) {
    if (state_ == State::kText && byte >= 0x20 && byte < 0x7F) {
      out.push_back(static_cast<char>(byte));  // plain text, most of it
    } else {
      EncodeOther(byte, out);
    }
  }

  // A byte's form outside escape sequences: at most three bytes.
  struct Glyph {
    uint8_t length;
    char bytes[3];
  };

 private:
  enum class State : uint8_t { kText, kEscape, kCsi };
  void EncodeOther(uint8_t byte, std::string& out);
  void Text(uint8_t byte, std::string& out);

  const Glyph* glyphs_;
  State state_ = State::kText;
};

class Utf8Input {
 public:
  // Appends the CP437 byte of each character `byte` completes.
  void Decode(uint8_t byte, std::vector<uint8_t>& out);
  // Gives up a character begun but not ended: one '?' per byte it had.
  void Abandon(std::vector<uint8_t>& out);
  bool pending() const { return taken_ > 0; }

 private:
  char32_t code_point_ = 0;
  int taken_ = 0;                     // bytes of the character so far
  int length_ = 0;                    // bytes the character needs
  uint8_t low_ = 0x80, high_ = 0xBF;  // the range of the next byte
};

}  // namespace platform

#endif  // PORTICO_PLATFORM_HOST_UTF8_H_
