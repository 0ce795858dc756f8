// BIOS video (interrupt 10h, page 0) and keyboard (interrupt 16h) over an
// 80 x 25 screen of cells and a buffer of key texts.
//
// A cell is a CP437 character and an attribute byte: foreground in bits 0-3,
// background in bits 4-6, blink in bit 7. A key text is one byte for an
// ordinary key, or byte 0 followed by the scan code for an extended key.
#ifndef PORTICO_PLATFORM_BIOS_BIOS_H_
#define PORTICO_PLATFORM_BIOS_BIOS_H_

#include <array>
#include <cstdint>
#include <deque>
#include <string>

#include "platform/machine.h"

namespace platform {

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

struct Screen {
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;
  std::array<std::array<Cell, kCols>, kRows> cells{};
  int cursor_row = 0;  // 0-based
  int cursor_col = 0;
  // Raised by every change, so a front end redraws only when it moved.
  uint64_t generation = 0;
};

class Keyboard {
 public:
  void Push(std::string key_text) { keys_.push_back(std::move(key_text)); }
  bool Empty() const { return keys_.empty(); }
  // The oldest key text, removed; empty when none is waiting.
  std::string Pop();

 private:
  std::deque<std::string> keys_;
};

class Bios {
 public:
  explicit Bios(Machine& machine);
  Screen& screen() { return screen_; }
  Keyboard& keyboard() { return keyboard_; }
  // DOS direct console output (function 06h) lands here: through the ANSI
  // interpreter onto the screen.
  void ConsoleOut(uint8_t byte);

 private:
  Screen screen_;
  Keyboard keyboard_;
};

}  // namespace platform

#endif  // PORTICO_PLATFORM_BIOS_BIOS_H_
