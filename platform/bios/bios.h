// BIOS video (interrupt 10h, page 0) and keyboard (interrupt 16h) over an
// 80 x 25 screen of cells and a buffer of key texts.
//
// A cell is a CP437 character and an attribute byte: foreground in bits 0-3,
// background in bits 4-6, blink in bit 7. A key text is one byte for an
// ordinary key, or byte 0 followed by the scan code for an extended key.
// Rows and columns are 0-based here, as the BIOS counts them. Cursor
// positions and windows handed in are clamped to the screen, so the cursor
// is always on it; a cell written off the screen is dropped. Every change
// raises the screen's generation.
//
// Interrupt 10h: 02h set cursor, 03h read cursor, 06h scroll a window up (0
// lines clears it), 08h read character and attribute at the cursor, 09h
// write character and attribute CX times, 0Eh teletype, 0Fh video mode.
// Interrupt 16h: 00h/10h wait for a key, 01h/11h look at the next key (zero
// flag set when none waits). DOS direct console output (function 06h) goes
// through ConsoleOut to an ANSI interpreter like the DOS ANSI driver.
#ifndef PORTICO_PLATFORM_BIOS_BIOS_H_
#define PORTICO_PLATFORM_BIOS_BIOS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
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

  // The cell at a position, clamped to the screen.
  const Cell& At(int row, int col) const;
  // Writes a cell; off the screen, nothing happens.
  void Put(int row, int col, Cell cell);
  void SetCursor(int row, int col);
  // Moves the lines of the window (corners inclusive, clamped) up by
  // `lines`, filling the lines that come in with blanks in `attr`; 0 lines,
  // or as many as the window holds, blanks it all.
  void ScrollUp(int top, int left, int bottom, int right, int lines, uint8_t attr);
};

class Keyboard {
 public:
  // Keys pressed while this many wait are dropped, as a full BIOS buffer
  // drops them; a flood from the terminal cannot grow memory.
  static constexpr size_t kCapacity = 4096;

  void Push(std::string key_text);
  bool Empty() const { return keys_.empty(); }
  size_t Size() const { return keys_.size(); }
  // The oldest key text, left in place; empty when none is waiting.
  std::string Peek() const;
  // The oldest key text, removed; empty when none is waiting.
  std::string Pop();

 private:
  std::deque<std::string> keys_;
};

// What the language runtime's console print keeps between calls: its colour
// and its view region (0-based lines). It lives with the screen so that a
// fresh machine starts with fresh settings.
struct PrintState {
  uint8_t attr = 0x07;
  int view_top = 0;
  int view_bottom = 22;
};

class AnsiInterpreter;

class Bios {
 public:
  explicit Bios(Machine& machine);
  ~Bios();
  Bios(const Bios&) = delete;
  Bios& operator=(const Bios&) = delete;

  Screen& screen() { return screen_; }
  Keyboard& keyboard() { return keyboard_; }
  PrintState& print_state() { return print_state_; }

  // DOS direct console output (function 06h) lands here: through the ANSI
  // interpreter onto the screen.
  void ConsoleOut(uint8_t byte);
  // Teletype output (interrupt 10h function 0Eh): CR, LF, BS and BEL obeyed,
  // every other byte drawn in the attribute already in its cell; the whole
  // screen scrolls when a line feed leaves the bottom line.
  void Teletype(uint8_t byte);

  // The keyboard as the kit reads it, without waiting: device events run
  // first, so keys the front end has seen are in the buffer.
  bool KeyWaiting();
  std::string ReadKey();

 private:
  void Video(Registers& r);
  // Function 09h or 0Ah: AL (with BL, or the attributes there) CX times.
  void WriteCells(const Registers& r);
  void KeyboardService(Registers& r);

  Machine& machine_;
  Screen screen_;
  Keyboard keyboard_;
  PrintState print_state_;
  std::unique_ptr<AnsiInterpreter> ansi_;
};

}  // namespace platform

#endif  // PORTICO_PLATFORM_BIOS_BIOS_H_
