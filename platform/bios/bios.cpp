#include "platform/bios/bios.h"

#include <array>

#include "platform/bios/ansi.h"

namespace platform {
namespace {

constexpr int kLastRow = Screen::kRows - 1;
constexpr int kLastCol = Screen::kCols - 1;

// The scan codes of the US keyboard's character keys, row by row; the BIOS
// hands them in AH with the character in AL.
struct KeyRow {
  uint8_t first_scan;
  const char* keys;
  const char* shifted;
};
constexpr std::array<KeyRow, 4> kKeyRows = {{
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
}};

struct NamedKey {
  uint8_t ch;
  uint8_t scan;
};
constexpr std::array<NamedKey, 5> kNamedKeys = {{
    {0x1B, 0x01},  // Esc
    {0x08, 0x0E},  // Backspace
    {0x09, 0x0F},  // Tab
    {0x0D, 0x1C},  // Enter
    {0x20, 0x39},  // Space
}};

uint8_t ScanOfChar(uint8_t ch) {
  for (const NamedKey& key : kNamedKeys) {
    if (key.ch == ch) return key.scan;
  }
  // Ctrl with a letter gives 1-26 on that letter's key.
  if (ch >= 1 && ch <= 26) ch = static_cast<uint8_t>('a' + ch - 1);
  for (const KeyRow& row : kKeyRows) {
    for (int i = 0; row.keys[i] != '\0'; ++i) {
      if (static_cast<uint8_t>(row.keys[i]) == ch || static_cast<uint8_t>(row.shifted[i]) == ch)
        return static_cast<uint8_t>(row.first_scan + i);
    }
  }
  // Characters typed as Alt with digits come without a scan code.
  return 0;
}

// A key text as the BIOS returns it: AH scan code, AL character (0 for an
// extended key).
uint16_t KeyWord(const std::string& key) {
  if (key.empty()) return 0;
  const auto first = static_cast<uint8_t>(key[0]);
  if (first == 0 && key.size() >= 2)
    return static_cast<uint16_t>(static_cast<uint8_t>(key[1]) << 8);
  return static_cast<uint16_t>((ScanOfChar(first) << 8) | first);
}

}  // namespace

void Keyboard::Push(std::string key_text) {
  if (key_text.empty() || keys_.size() >= kCapacity) return;
  keys_.push_back(std::move(key_text));
}

std::string Keyboard::Peek() const {
  return keys_.empty() ? std::string() : keys_.front();
}

std::string Keyboard::Pop() {
  if (keys_.empty()) return {};
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

Bios::Bios(Machine& machine)
    : machine_(machine),
      ansi_(std::make_unique<AnsiInterpreter>(screen_, [this] { machine_.Beep(); })) {
  machine.SetVector(0x10, machine.AddHandler([this](Registers& r) { Video(r); }));
  machine.SetVector(0x16, machine.AddHandler([this](Registers& r) { KeyboardService(r); }));
}

Bios::~Bios() = default;

void Bios::ConsoleOut(uint8_t byte) {
  ansi_->Put(byte);
}

void Bios::Teletype(uint8_t byte) {
  const int row = screen_.cursor_row;
  const int col = screen_.cursor_col;
  switch (byte) {
    case 0x07:
      machine_.Beep();
      return;
    case 0x08:
      if (col > 0) screen_.SetCursor(row, col - 1);
      return;
    case 0x0D:
      screen_.SetCursor(row, 0);
      return;
    case 0x0A:
      break;
    default:
      screen_.Put(row, col, Cell{byte, screen_.At(row, col).attr});
      if (col < kLastCol) {
        screen_.SetCursor(row, col + 1);
        return;
      }
      screen_.SetCursor(row, 0);
  }
  // A line feed, or the wrap after the last column.
  if (screen_.cursor_row < kLastRow) {
    screen_.SetCursor(screen_.cursor_row + 1, screen_.cursor_col);
  } else {
    // The line that comes in takes the attribute under the cursor.
    const uint8_t attr = screen_.At(screen_.cursor_row, screen_.cursor_col).attr;
    screen_.ScrollUp(0, 0, kLastRow, kLastCol, 1, attr);
  }
}

bool Bios::KeyWaiting() {
  machine_.RunEvents();
  return !keyboard_.Empty();
}

std::string Bios::ReadKey() {
  machine_.RunEvents();
  return keyboard_.Pop();
}

void Bios::Video(Registers& r) {
  // Only page 0 exists; calls for other pages change nothing.
  const bool page0 = r.bh() == 0;
  switch (r.ah()) {
    case 0x02:
      if (page0) screen_.SetCursor(r.dh(), r.dl());
      break;
    case 0x03:
      if (!page0) break;
      r.set_dh(static_cast<uint8_t>(screen_.cursor_row));
      r.set_dl(static_cast<uint8_t>(screen_.cursor_col));
      r.cx = 0x0607;  // the colour adapter's underline cursor
      break;
    case 0x06:
      screen_.ScrollUp(r.ch(), r.cl(), r.dh(), r.dl(), r.al(), r.bh());
      break;
    case 0x08: {
      if (!page0) break;
      const Cell& cell = screen_.At(screen_.cursor_row, screen_.cursor_col);
      r.set_ah(cell.attr);
      r.set_al(cell.ch);
      break;
    }
    case 0x09:
    case 0x0A:
      if (page0) WriteCells(r);
      break;
    case 0x0E:
      Teletype(r.al());
      break;
    case 0x0F:
      r.set_al(0x03);  // 80 x 25 colour text
      r.set_ah(Screen::kCols);
      r.set_bh(0);
      break;
    default:
      break;
  }
}

void Bios::WriteCells(const Registers& r) {
  // CX copies from the cursor on, along the row and into the next ones as
  // video memory runs; the cursor does not move.
  int at = screen_.cursor_row * Screen::kCols + screen_.cursor_col;
  for (int n = 0; n < r.cx && at < Screen::kRows * Screen::kCols; ++n, ++at) {
    const int row = at / Screen::kCols;
    const int col = at % Screen::kCols;
    const uint8_t attr = r.ah() == 0x09 ? r.bl() : screen_.At(row, col).attr;
    screen_.Put(row, col, Cell{r.al(), attr});
  }
}

void Bios::KeyboardService(Registers& r) {
  switch (r.ah()) {
    case 0x00:
    case 0x10:
      // Waits as the BIOS does, releasing the time slice on every pass.
      while (!KeyWaiting())
        machine_.Idle();
      r.ax = KeyWord(keyboard_.Pop());
      break;
    case 0x01:
    case 0x11:
      if (KeyWaiting()) {
        r.zero = false;
        r.ax = KeyWord(keyboard_.Peek());
      } else {
        r.zero = true;
      }
      break;
    case 0x02:
      r.set_al(0);  // no shift keys held
      break;
    default:
      break;
  }
}

}  // namespace platform
