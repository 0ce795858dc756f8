#include "drivers/console.h"

#include <algorithm>

#include "platform/machine.h"

namespace drivers {
namespace {

using platform::Registers;

constexpr uint8_t kVideo = 0x10;
constexpr uint8_t kDos = 0x21;

constexpr int kLastRow = 24;
constexpr int kLastCol = 79;
// ConsolePutChar's scrolling area: every row but the 25th.
constexpr int kScrollBottom = 23;

constexpr uint8_t kBackspace = 8;
constexpr uint8_t kTab = 9;
constexpr uint8_t kFormFeed = 12;

struct Position {
  int row = 0;
  int col = 0;
};

struct Window {
  int top = 0;
  int left = 0;
  int bottom = kLastRow;
  int right = kLastCol;
};
constexpr Window kWholeScreen{};

// The window ConsoleSetWindow recorded stays in the machine, as the
// helpers' data stayed in memory on the PC; a fresh machine starts with the
// whole screen.
struct RecordedWindow {
  explicit RecordedWindow(platform::Machine&) {}
  Window window;
};

Window& TheWindow() {
  return platform::TheMachine().Resident<RecordedWindow>().window;
}

uint8_t Byte(int value, int last) {
  return static_cast<uint8_t>(std::clamp(value, 0, last));
}

// BIOS video, page 0 (BH = 0 throughout).

Position ReadCursor() {
  Registers r;
  r.set_ah(0x03);
  platform::Int(kVideo, r);
  return Position{r.dh(), r.dl()};
}

void SetCursor(Position p) {
  Registers r;
  r.set_ah(0x02);
  r.set_dh(Byte(p.row, kLastRow));
  r.set_dl(Byte(p.col, kLastCol));
  platform::Int(kVideo, r);
}

// Function 08h: AH attribute, AL character at the cursor.
Registers ReadCell() {
  Registers r;
  r.set_ah(0x08);
  platform::Int(kVideo, r);
  return r;
}

uint8_t AttributeAtCursor() {
  return ReadCell().ah();
}

void WriteCell(uint8_t ch, uint8_t attr) {
  Registers r;
  r.set_ah(0x09);
  r.set_al(ch);
  r.set_bl(attr);
  r.cx = 1;
  platform::Int(kVideo, r);
}

void Teletype(uint8_t ch) {
  Registers r;
  r.set_ah(0x0E);
  r.set_al(ch);
  platform::Int(kVideo, r);
}

void ScrollUp(int top, int left, int bottom, int right, int lines, uint8_t attr) {
  Registers r;
  r.set_ah(0x06);
  r.set_al(static_cast<uint8_t>(lines));
  r.set_bh(attr);
  r.set_ch(Byte(top, kLastRow));
  r.set_cl(Byte(left, kLastCol));
  r.set_dh(Byte(bottom, kLastRow));
  r.set_dl(Byte(right, kLastCol));
  platform::Int(kVideo, r);
}

// DOS direct console output. DL = FFh would ask 06h for input instead,
// which is why callers show 255 as a blank.
void DirectConsoleOut(uint8_t ch) {
  Registers r;
  r.set_ah(0x06);
  r.set_dl(ch);
  platform::Int(kDos, r);
}

// Rubs out the cell at p: a blank written by teletype, the cursor put back.
void EraseAt(Position p) {
  SetCursor(p);
  Teletype(' ');
  SetCursor(p);
}

// After output: a cursor that reached row 25 scrolls rows 1 to 24 and is
// reported on row 24; the cursor itself stays where it is.
Position ScrollOffLastRow() {
  Position p = ReadCursor();
  if (p.row == kLastRow) {
    ScrollUp(0, 0, kScrollBottom, kLastCol, 1, AttributeAtCursor());
    p.row = kScrollBottom;
  }
  return p;
}

void ApplyMask(std::string& text, uint8_t mask, uint8_t (*op)(uint8_t, uint8_t)) {
  for (char& c : text)
    c = static_cast<char>(op(static_cast<uint8_t>(c), mask));
}

void ApplyKey(std::string& text, const std::string& key, uint8_t extra) {
  if (key.empty()) return;
  for (size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char>(text[i] ^ key[i % key.size()] ^ extra);
}

// Tab: the cursor to the next multiple of 8, stopping at the right edge.
Position Tab(const Window& w) {
  Position p = ReadCursor();
  p.col = std::min((p.col & 0xF8) + 8, w.right);
  SetCursor(p);
  return p;
}

// Backspace: the cell before the cursor rubbed out, back over the left edge
// to the end of the row above, but never before the top left corner.
Position Backspace(const Window& w) {
  Position p = ReadCursor();
  if (p.col > w.left) {
    --p.col;
  } else if (p.row > w.top) {
    --p.row;
    p.col = w.right;
  } else {
    p.col = w.left;
  }
  EraseAt(p);
  return p;
}

void WindowByte(uint8_t b, const Window& w) {
  if (b == kTab) {
    Tab(w);
    return;
  }
  if (b == kBackspace) {
    Backspace(w);
    return;
  }
  if (b == kFormFeed) {
    ScrollUp(w.top, w.left, w.bottom, w.right, 0, AttributeAtCursor());
    SetCursor(Position{w.top, w.left});
    return;
  }
  DirectConsoleOut(b == 0xFF ? ' ' : b);
  Position p = ReadCursor();
  if (p.col > w.right) {
    p.col = w.left;
    ++p.row;
  }
  if (p.col < w.left) p.col = w.left;
  if (p.row > w.bottom) {
    p.row = w.bottom;
    SetCursor(p);
    ScrollUp(w.top, w.left, w.bottom, w.right, 1, AttributeAtCursor());
  }
  SetCursor(p);
}

}  // namespace

void StrAndByte(std::string& text, const int16_t& mask) {
  ApplyMask(text, static_cast<uint8_t>(mask),
            [](uint8_t a, uint8_t m) -> uint8_t { return a & m; });
}

void StrOrByte(std::string& text, const int16_t& mask) {
  ApplyMask(text, static_cast<uint8_t>(mask),
            [](uint8_t a, uint8_t m) -> uint8_t { return a | m; });
}

void StrXorByte(std::string& text, const int16_t& mask) {
  ApplyMask(text, static_cast<uint8_t>(mask),
            [](uint8_t a, uint8_t m) -> uint8_t { return a ^ m; });
}

void StrXorKey(std::string& text, const std::string& key) {
  ApplyKey(text, key, 0x00);
}

void StrXorKeyHigh(std::string& text, const std::string& key) {
  ApplyKey(text, key, 0x80);
}

void StrReverse(std::string& text) {
  std::reverse(text.begin(), text.end());
}

void ConsolePutChar(std::string& character, const std::string& table, int16_t& row,
                    int16_t& column) {
  Position p;
  if (character.empty()) {
    p = ReadCursor();
  } else {
    uint8_t b = static_cast<uint8_t>(character[0]);
    if (b < table.size()) b = static_cast<uint8_t>(table[b]);
    character[0] = static_cast<char>(b);

    if (b == 0) {
      p = ScrollOffLastRow();
    } else if (b == kTab) {
      p = Tab(kWholeScreen);
    } else if (b == kBackspace) {
      p = Backspace(kWholeScreen);
    } else if (b == kFormFeed) {
      ScrollUp(0, 0, kScrollBottom, kLastCol, 0, AttributeAtCursor());
      p = Position{0, 0};
      SetCursor(p);
    } else {
      DirectConsoleOut(b == 0xFF ? ' ' : b);
      p = ScrollOffLastRow();
    }
  }
  row = static_cast<int16_t>(p.row + 1);
  column = static_cast<int16_t>(p.col + 1);
}

void ConsoleSetWindow(const int16_t& top_row, const int16_t& left_column, const int16_t& bottom_row,
                      const int16_t& right_column) {
  Window& w = TheWindow();
  w.top = std::clamp(top_row - 1, 0, kLastRow);
  w.left = std::clamp(left_column - 1, 0, kLastCol);
  w.bottom = std::clamp(bottom_row - 1, 0, kLastRow);
  w.right = std::clamp(right_column - 1, 0, kLastCol);
}

void WindowPrint(const std::string& text, int16_t& row, int16_t& column) {
  const Window& w = TheWindow();
  for (const char c : text)
    WindowByte(static_cast<uint8_t>(c), w);
  const Position p = ReadCursor();
  row = static_cast<int16_t>(p.row + 1);
  column = static_cast<int16_t>(p.col + 1);
}

void WindowDeleteChar() {
  const Window& w = TheWindow();
  const Position at = ReadCursor();
  if (at.col > w.right) return;
  // Each cell takes the one to its right; the right column then keeps
  // only its attribute.
  for (int col = at.col; col <= w.right; ++col) {
    SetCursor(Position{at.row, col + 1});
    const Registers next = ReadCell();
    SetCursor(Position{at.row, col});
    WriteCell(next.al(), next.ah());
  }
  SetCursor(Position{at.row, w.right});
  WriteCell(' ', AttributeAtCursor());
  SetCursor(at);
}

void WindowInsertChar() {
  const Window& w = TheWindow();
  const Position at = ReadCursor();
  if (at.col > w.right) return;
  for (int col = w.right; col > at.col; --col) {
    SetCursor(Position{at.row, col - 1});
    const Registers prev = ReadCell();
    SetCursor(Position{at.row, col});
    WriteCell(prev.al(), prev.ah());
  }
  SetCursor(at);
  WriteCell(' ', AttributeAtCursor());
}

}  // namespace drivers
