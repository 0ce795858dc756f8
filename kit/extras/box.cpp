#include "kit/extras/box.h"

#include <cstdint>

#include "kit/extras/screen_extras.h"
#include "kit/services/output.h"
#include "kit/startup/door_state.h"
#include "platform/machine.h"
#include "platform/runtime/console_print.h"

namespace kit {
namespace {

// The six pieces of a frame, in CP437.
struct FramePieces {
  char top_left;
  char horizontal;
  char top_right;
  char vertical;
  char bottom_right;
  char bottom_left;
};

// Styles 1 and 2: ╔ ═ ╗ ║ ╝ ╚ and ┌ ─ ┐ │ ┘ └.
constexpr FramePieces kFrameStyles[] = {
    {'\xC9', '\xCD', '\xBB', '\xBA', '\xBC', '\xC8'},
    {'\xDA', '\xC4', '\xBF', '\xB3', '\xD9', '\xC0'},
};
constexpr FramePieces kNoFrame = {' ', ' ', ' ', ' ', ' ', ' '};

constexpr char kShadow = '\xB0';  // ░
constexpr uint8_t kShadowAttribute = 0x07;

// The PC background of each ANSI background code 40-47.
constexpr int kPcBackground[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr int kScreenColumns = 80;

FramePieces PiecesFor(int style) {
  if (style == 1 || style == 2) return kFrameStyles[style - 1];
  if (style > 2 && style <= 255) {
    const char c = static_cast<char>(style);
    return FramePieces{c, c, c, c, c, c};
  }
  return kNoFrame;
}

// The console attribute of a colour pair: a PC foreground 0-15 (anything
// else shows as 7) on a PC background 0-7 or its ANSI code 40-47 (anything
// else shows as black).
uint8_t AttributeOf(int foreground, int background) {
  const int fg = foreground >= 0 && foreground <= 15 ? foreground : White;
  int bg = Black;
  if (background >= 0 && background <= 7) bg = background;
  if (background >= 40 && background <= 47) bg = kPcBackground[background - 40];
  return static_cast<uint8_t>(fg | (bg << 4));
}

// Writes one console cell through the BIOS (set cursor, write character
// and attribute), leaving the print's cursor where it was. Cells off the
// screen's columns are not drawn.
void PutCell(int row, int column, char c, uint8_t attribute) {
  if (column < 1 || column > kScreenColumns) return;
  const int cursor_row = platform::ConsoleRow();
  const int cursor_column = platform::ConsoleColumn();
  platform::Registers r;
  r.ax = 0x0200;
  r.dx = static_cast<uint16_t>(((row - 1) << 8) | (column - 1));
  platform::Int(0x10, r);
  r = platform::Registers{};
  r.ax = static_cast<uint16_t>(0x0900 | static_cast<uint8_t>(c));
  r.bx = attribute;
  r.cx = 1;
  platform::Int(0x10, r);
  platform::ConsoleLocate(cursor_row, cursor_column);
}

// Clears LocalPrintOff however the box ends, so that a door closed from
// inside it (carrier lost, time up) and whatever runs next print on the
// console again.
class LocalPrintOffScope {
 public:
  LocalPrintOffScope() { TheDoorState().LocalPrintOff = 1; }
  ~LocalPrintOffScope() { TheDoorState().LocalPrintOff = 0; }
  LocalPrintOffScope(const LocalPrintOffScope&) = delete;
  LocalPrintOffScope& operator=(const LocalPrintOffScope&) = delete;
};

class Box {
 public:
  Box(int top, int left, int bottom, int right) : top_(top), left_(left) {
    height_ = bottom - top;
    width_ = right - left;
  }

  bool Empty() const { return height_ < 1 || width_ < 1; }
  void SetColours(const std::string& frame, uint8_t frame_attribute, const std::string& text,
                  uint8_t text_attribute, const std::string& shadow);
  void SetPieces(const FramePieces& pieces) { pieces_ = pieces; }
  void DrawRow(int r, const std::string& line);
  void DrawBottomShadow();

 private:
  // Positions both sides at the row's first column; the caller's part of a
  // plain row starts with the blanks that take it there. Returns the
  // console row the cells go on.
  int StartRow(int row, int column, std::string& out);
  char PieceAt(int r, int c) const;

  int top_;
  int left_;
  int height_;
  int width_;
  FramePieces pieces_ = kNoFrame;
  std::string frame_;
  std::string text_;
  std::string shadow_;
  uint8_t frame_attribute_ = 0x07;
  uint8_t text_attribute_ = 0x07;
};

void Box::SetColours(const std::string& frame, uint8_t frame_attribute, const std::string& text,
                     uint8_t text_attribute, const std::string& shadow) {
  frame_ = frame;
  frame_attribute_ = frame_attribute;
  text_ = text;
  text_attribute_ = text_attribute;
  shadow_ = shadow;
}

int Box::StartRow(int row, int column, std::string& out) {
  platform::ConsoleColour(White, Black);
  if (TheDoorState().AnsiMode != 0) {
    GotoRowCol(row, column);
  } else {
    if (column > 1) out.append(static_cast<size_t>(column - 1), ' ');
    platform::ConsoleTab(column);
  }
  return platform::ConsoleRow();
}

char Box::PieceAt(int r, int c) const {
  const bool first_row = r == 1;
  const bool last_row = r == height_;
  const bool first_column = c == 1;
  const bool last_column = c == width_;
  if (first_row && first_column) return pieces_.top_left;
  if (first_row && last_column) return pieces_.top_right;
  if (last_row && first_column) return pieces_.bottom_left;
  if (last_row && last_column) return pieces_.bottom_right;
  if (first_row || last_row) return pieces_.horizontal;
  return pieces_.vertical;
}

void Box::DrawRow(int r, const std::string& line) {
  std::string out;
  const int console_row = StartRow(top_ + r - 1, left_, out);
  const std::string text = line + std::string(static_cast<size_t>(width_), ' ');
  const bool inner_row = r != 1 && r != height_;
  uint8_t attribute = 0x07;
  for (int c = 1; c <= width_; ++c) {
    const bool edge = c == 1 || c == width_;
    if (edge) {
      out += frame_;
      attribute = frame_attribute_;
    }
    char cell;
    if (edge || !inner_row) {
      cell = PieceAt(r, c);
    } else {
      if (c == 2) {
        out += text_;
        attribute = text_attribute_;
      }
      cell = text[static_cast<size_t>(c - 2)];
    }
    out += cell;
    PutCell(console_row, left_ + c - 1, cell, attribute);
  }
  if (r >= 2) {
    out += shadow_;
    out += kShadow;
    PutCell(console_row, left_ + width_, kShadow, kShadowAttribute);
  }
  Print(out, Bell::kNone, LineEnd::kNewLine, -5);
}

void Box::DrawBottomShadow() {
  std::string out;
  const int column = left_ + 2;
  const int console_row = StartRow(top_ + height_, column, out);
  out += shadow_;
  for (int i = 0; i < width_ - 1; ++i) {
    out += kShadow;
    PutCell(console_row, column + i, kShadow, kShadowAttribute);
  }
  Print(out, Bell::kNone, LineEnd::kNewLine, -5);
}

}  // namespace

void DrawBox(int top, int left, int bottom, int right, int frame_foreground, int& frame_background,
             int text_foreground, int& text_background, int style, int /*ignored*/,
             const std::vector<std::string>& lines) {
  const DoorState& s = TheDoorState();
  Box box(top, left, bottom, right);
  box.SetPieces(PiecesFor(style));

  // The console takes the colours as they were given; the caller's
  // variables come back as ANSI codes.
  const uint8_t frame_attribute = AttributeOf(frame_foreground, frame_background);
  const uint8_t text_attribute = AttributeOf(text_foreground, text_background);
  std::string frame;
  std::string text;
  ColourPairSequence(frame_foreground, frame_background, frame);
  ColourPairSequence(text_foreground, text_background, text);
  std::string shadow = s.ColourTable[White];
  if (s.AnsiMode == 0) {
    frame.clear();
    text.clear();
    shadow.clear();
  }
  box.SetColours(frame, frame_attribute, text, text_attribute, shadow);
  if (box.Empty()) return;

  LocalPrintOffScope local_print_off;
  for (int r = 1; r <= bottom - top; ++r) {
    const size_t index = static_cast<size_t>(r - 1);
    box.DrawRow(r, index < lines.size() ? lines[index] : std::string());
  }
  box.DrawBottomShadow();
}

}  // namespace kit
