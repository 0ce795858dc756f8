#include "platform/bios/ansi.h"

#include <algorithm>

namespace platform {
namespace {

constexpr uint8_t kBel = 0x07;
constexpr uint8_t kBs = 0x08;
constexpr uint8_t kTab = 0x09;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kCan = 0x18;
constexpr uint8_t kSub = 0x1A;
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kDel = 0x7F;

constexpr int kLastRow = Screen::kRows - 1;
constexpr int kLastCol = Screen::kCols - 1;

// ANSI numbers its colours red, green, yellow first; the PC attribute puts
// blue in bit 0 and red in bit 2.
constexpr std::array<uint8_t, 8> kAnsiToPc = {0, 4, 2, 6, 1, 5, 3, 7};

bool IsFinal(uint8_t byte) {
  return byte >= 0x40 && byte <= 0x7E;
}

// ESC ] (a window title), ESC P and their kind open a text string that
// terminals keep to themselves up to BEL or ESC \.
bool IsStringOpener(uint8_t byte) {
  return byte == ']' || byte == 'P' || byte == 'X' || byte == '^' || byte == '_';
}

}  // namespace

AnsiInterpreter::AnsiInterpreter(Screen& screen, std::function<void()> beep)
    : screen_(screen), beep_(std::move(beep)) {}

uint8_t AnsiInterpreter::attribute() const {
  const int bright = bold_ ? 8 : 0;
  int fore = kAnsiToPc[foreground_] | bright;
  int back = kAnsiToPc[background_];
  if (reverse_) {
    fore = back | bright;
    back = kAnsiToPc[foreground_];
  }
  if (concealed_) fore = back;
  return static_cast<uint8_t>(fore | (back << 4) | (blink_ ? 0x80 : 0));
}

void AnsiInterpreter::Put(uint8_t byte) {
  if (state_ == State::kText) {
    Text(byte);
    return;
  }
  if (byte == kEsc) {
    StartSequence();
    return;
  }
  if (byte == kCan || byte == kSub || (byte == kBel && state_ == State::kString)) {
    state_ = State::kText;
    return;
  }
  if (byte < 0x20 || byte >= 0x80) {
    // An unfinished sequence ends here; the byte itself is text.
    state_ = State::kText;
    Text(byte);
    return;
  }
  if (byte == kDel) return;
  Sequence(byte);
}

void AnsiInterpreter::StartSequence() {
  state_ = State::kEscape;
  params_.fill(0);
  param_count_ = 0;
  private_marker_ = 0;
  length_ = 1;
}

void AnsiInterpreter::Sequence(uint8_t byte) {
  // Strings keep nothing, so only sequences are cut short.
  if (++length_ > kMaxLength && (state_ == State::kEscape || state_ == State::kCsi))
    state_ = State::kIgnore;

  switch (state_) {
    case State::kEscape:
      // ESC [ opens a control sequence; ESC with anything else is a
      // two-byte (or intermediate) escape the driver did not know.
      if (byte == '[')
        state_ = State::kCsi;
      else if (IsStringOpener(byte))
        state_ = State::kString;
      else if (byte >= 0x30)
        state_ = State::kText;
      return;
    case State::kCsi:
      if (byte >= '0' && byte <= '9') {
        if (param_count_ == 0) param_count_ = 1;
        int& value = params_[param_count_ - 1];
        value = std::min(value * 10 + (byte - '0'), kMaxValue);
      } else if (byte == ';') {
        if (param_count_ == 0) param_count_ = 1;
        if (param_count_ == kMaxParams)
          state_ = State::kIgnore;
        else
          ++param_count_;
      } else if (byte >= '<' && byte <= '?' && length_ == 3) {
        private_marker_ = byte;
      } else if (IsFinal(byte)) {
        state_ = State::kText;
        Dispatch(byte);
      } else {
        // A misplaced marker, ':' or an intermediate byte: nothing this
        // driver knew; swallow the rest.
        state_ = State::kIgnore;
      }
      return;
    case State::kIgnore:
      if (IsFinal(byte)) state_ = State::kText;
      return;
    case State::kString:
    case State::kText:
      return;
  }
}

int AnsiInterpreter::CountParam(int i) const {
  const int value = i < param_count_ ? params_[i] : 0;
  return value == 0 ? 1 : value;
}

void AnsiInterpreter::Dispatch(uint8_t final_byte) {
  if (private_marker_ != 0) {
    // ESC [ = 7 h and ESC [ ? 7 h: line wrap on (l: off). Screen modes are
    // not switched: the screen stays 80 x 25 text.
    const bool is_mode = private_marker_ == '=' || private_marker_ == '?';
    if (is_mode && (final_byte == 'h' || final_byte == 'l')) {
      for (int i = 0; i < param_count_; ++i) {
        if (params_[i] == 7) wrap_ = final_byte == 'h';
      }
    }
    return;
  }
  const int row = screen_.cursor_row;
  const int col = screen_.cursor_col;
  switch (final_byte) {
    case 'm':
      SelectGraphics();
      break;
    case 'H':
    case 'f':
      screen_.SetCursor(CountParam(0) - 1, CountParam(1) - 1);
      break;
    case 'A':
      screen_.SetCursor(std::max(row - CountParam(0), 0), col);
      break;
    case 'B':
      screen_.SetCursor(std::min(row + CountParam(0), kLastRow), col);
      break;
    case 'C':
      screen_.SetCursor(row, std::min(col + CountParam(0), kLastCol));
      break;
    case 'D':
      screen_.SetCursor(row, std::max(col - CountParam(0), 0));
      break;
    case 'J':
      EraseDisplay(param_count_ > 0 ? params_[0] : 0);
      break;
    case 'K':
      EraseLine(param_count_ > 0 ? params_[0] : 0);
      break;
    case 's':
      saved_row_ = row;
      saved_col_ = col;
      break;
    case 'u':
      screen_.SetCursor(saved_row_, saved_col_);
      break;
    default:
      // Unknown final bytes (n, device status, among them: its answer
      // would land in the sysop's keyboard) do nothing.
      break;
  }
}

void AnsiInterpreter::SelectGraphics() {
  const int count = std::max(param_count_, 1);
  for (int i = 0; i < count; ++i) {
    const int p = params_[i];
    if (p == 0) {
      foreground_ = 7;
      background_ = 0;
      bold_ = blink_ = reverse_ = concealed_ = false;
    } else if (p == 1) {
      bold_ = true;
    } else if (p == 5) {
      blink_ = true;
    } else if (p == 7) {
      reverse_ = true;
    } else if (p == 8) {
      concealed_ = true;
    } else if (p >= 30 && p <= 37) {
      foreground_ = p - 30;
    } else if (p >= 40 && p <= 47) {
      background_ = p - 40;
    }
  }
}

void AnsiInterpreter::EraseDisplay(int mode) {
  const int row = screen_.cursor_row;
  const uint8_t attr = attribute();
  if (mode == 2) {
    screen_.ScrollUp(0, 0, kLastRow, kLastCol, 0, attr);
    screen_.SetCursor(0, 0);
  } else if (mode == 0) {
    EraseLine(0);
    if (row < kLastRow) screen_.ScrollUp(row + 1, 0, kLastRow, kLastCol, 0, attr);
  } else if (mode == 1) {
    if (row > 0) screen_.ScrollUp(0, 0, row - 1, kLastCol, 0, attr);
    EraseLine(1);
  }
}

void AnsiInterpreter::EraseLine(int mode) {
  const int row = screen_.cursor_row;
  const int col = screen_.cursor_col;
  const uint8_t attr = attribute();
  if (mode == 0)
    screen_.ScrollUp(row, col, row, kLastCol, 0, attr);
  else if (mode == 1)
    screen_.ScrollUp(row, 0, row, col, 0, attr);
  else if (mode == 2)
    screen_.ScrollUp(row, 0, row, kLastCol, 0, attr);
}

void AnsiInterpreter::Text(uint8_t byte) {
  switch (byte) {
    case kEsc:
      StartSequence();
      return;
    case kCr:
      screen_.SetCursor(screen_.cursor_row, 0);
      return;
    case kLf:
      LineFeed();
      return;
    case kBs:
      if (screen_.cursor_col > 0) screen_.SetCursor(screen_.cursor_row, screen_.cursor_col - 1);
      return;
    case kTab: {
      // DOS expands a tab into blanks up to the next multiple of 8.
      const int blanks = 8 - screen_.cursor_col % 8;
      for (int i = 0; i < blanks; ++i)
        Draw(' ');
      return;
    }
    case kBel:
      if (beep_) beep_();
      return;
    default:
      Draw(byte);
  }
}

void AnsiInterpreter::Draw(uint8_t ch) {
  const int row = screen_.cursor_row;
  const int col = screen_.cursor_col;
  screen_.Put(row, col, Cell{ch, attribute()});
  if (col < kLastCol) {
    screen_.SetCursor(row, col + 1);
  } else if (wrap_) {
    screen_.SetCursor(row, 0);
    LineFeed();
  }
}

void AnsiInterpreter::LineFeed() {
  if (screen_.cursor_row < kLastRow)
    screen_.SetCursor(screen_.cursor_row + 1, screen_.cursor_col);
  else
    screen_.ScrollUp(0, 0, kLastRow, kLastCol, 1, attribute());
}

}  // namespace platform
