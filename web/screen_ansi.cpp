#include "web/screen_ansi.h"

#include <array>
#include <cstdint>

#include "platform/host/cp437.h"

namespace web {

namespace {

using platform::console_protocol::Cell;
using platform::console_protocol::kCols;
using platform::console_protocol::kRows;

// PC colour numbers (blue is 1, red 4) to ANSI's (red is 1, blue 4).
constexpr std::array<int, 8> kAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};

void Sgr(std::string& out, uint8_t attr) {
  const int fg = attr & 0x0f;
  const int bg = (attr >> 4) & 0x07;
  out += "\x1b[0;";
  if (attr & 0x80) out += "5;";
  out += std::to_string((fg & 8 ? 90 : 30) + kAnsiColour[fg & 7]);
  out += ';';
  out += std::to_string(40 + kAnsiColour[bg]);
  out += 'm';
}

void MoveTo(std::string& out, int row, int col) {
  out += "\x1b[" + std::to_string(row + 1) + ';' + std::to_string(col + 1) + 'H';
}

// Draws runs of cells, each from its start along its row; `attr` is the
// attribute the terminal draws in, -1 when not known.
class Painter {
 public:
  explicit Painter(std::string preamble) : out_(std::move(preamble)) {}

  void Run(int row, int col, const Cell* cells, size_t count) {
    MoveTo(out_, row, col);
    for (size_t i = 0; i < count && col + static_cast<int>(i) < kCols; ++i) {
      if (cells[i].attr != attr_) {
        Sgr(out_, cells[i].attr);
        attr_ = cells[i].attr;
      }
      out_ += platform::Cp437ToUtf8(cells[i].ch);
    }
  }

  std::string Finish(int cursor_row, int cursor_col) {
    out_ += "\x1b[0m";
    MoveTo(out_, cursor_row, cursor_col);
    return std::move(out_);
  }

 private:
  std::string out_;
  int attr_ = -1;
};

}  // namespace

std::string DrawScreen(const ScreenImage& now) {
  // Reset attributes, stop any scroll region and wrap-around, show the cursor.
  Painter painter("\x1b[0m\x1b[r\x1b[?7l\x1b[?25h");
  for (int row = 0; row < kRows; ++row)
    painter.Run(row, 0, now.cells[row].data(), kCols);
  return painter.Finish(now.cursor_row, now.cursor_col);
}

std::string DrawChanges(const ScreenImage& before, const ScreenImage& now) {
  const platform::console_protocol::ScreenDiff diff = DiffScreens(before, now);
  if (diff.Empty(before)) return {};
  if (diff.runs.empty()) {
    std::string out;
    MoveTo(out, diff.cursor_row, diff.cursor_col);
    return out;
  }
  Painter painter("");
  for (const auto& run : diff.runs)
    painter.Run(run.row, run.col, run.cells.data(), run.cells.size());
  return painter.Finish(diff.cursor_row, diff.cursor_col);
}

}  // namespace web
