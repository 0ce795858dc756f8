// The ANSI interpreter behind DOS console output, as the DOS ANSI driver
// rendered it: it only ever writes cells and moves the cursor of a Screen.
//
// Known: ESC [ params m (0 reset, 1 bright foreground, 5 blink, 7 reverse,
// 8 concealed, 30-37 foreground, 40-47 background, several at once), H and f
// (cursor position), A B C D (moves, stopping at the edges), J (2: clear and
// home; 0 and 1: to and from the cursor), K (0, 1, 2: parts of the line),
// s and u (save and restore the cursor), = or ? with 7h / 7l (wrap at column
// 80 on or off). CR, LF, BS, TAB (blanks to the next multiple of 8) and BEL
// are obeyed; every other byte is drawn as its CP437 glyph.
//
// Any other or malformed sequence is consumed without effect and never
// drawn. A sequence holds at most kMaxParams numbers (each saturating at
// 9999) and kMaxLength bytes; one that goes past either is swallowed up to
// its final byte and then ignored. A control byte inside a sequence ends it
// unfinished and is then obeyed or drawn; ESC there starts a new one. The
// strings of terminals (ESC ] title, ESC P ...) are swallowed up to BEL, ESC
// or the end of their line.
#ifndef PORTICO_PLATFORM_BIOS_ANSI_H_
#define PORTICO_PLATFORM_BIOS_ANSI_H_

#include <array>
#include <cstdint>
#include <functional>

#include "platform/bios/bios.h"

namespace platform {

class AnsiInterpreter {
 public:
  static constexpr int kMaxParams = 16;
  static constexpr int kMaxLength = 64;
  static constexpr int kMaxValue = 9999;

  // `beep` rings for BEL; it may be empty.
  explicit AnsiInterpreter(Screen& screen, std::function<void()> beep = {});

  void Put(uint8_t byte);
  // The attribute text is drawn in now.
  uint8_t attribute() const;
  // True while part of a sequence has been read.
  bool InSequence() const { return state_ != State::kText; }

 private:
  enum class State { kText, kEscape, kCsi, kIgnore, kString };

  void Text(uint8_t byte);
  void Sequence(uint8_t byte);
  void StartSequence();
  void Dispatch(uint8_t final_byte);
  void SelectGraphics();
  void EraseDisplay(int mode);
  void EraseLine(int mode);
  void Draw(uint8_t ch);
  void LineFeed();
  // Parameter i, or `missing` when absent or 0 (as cursor moves count it).
  int CountParam(int i) const;

  Screen& screen_;
  std::function<void()> beep_;

  State state_ = State::kText;
  std::array<int, kMaxParams> params_{};
  int param_count_ = 0;  // parameters begun, the current one included
  uint8_t private_marker_ = 0;
  int length_ = 0;

  int foreground_ = 7;  // ANSI colour order: 0 black, 1 red, ... 7 white
  int background_ = 0;
  bool bold_ = false;
  bool blink_ = false;
  bool reverse_ = false;
  bool concealed_ = false;
  bool wrap_ = true;
  int saved_row_ = 0;
  int saved_col_ = 0;
};

}  // namespace platform

#endif  // PORTICO_PLATFORM_BIOS_ANSI_H_
