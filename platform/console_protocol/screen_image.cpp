#include "platform/console_protocol/screen_image.h"

#include <algorithm>

namespace platform::console_protocol {
namespace {

// A run's header takes three bytes and a cell two: two unchanged cells cost
// less inside a run than a new run does.
constexpr int kJoinGap = 2;

}  // namespace

ScreenDiff DiffScreens(const ScreenImage& before, const ScreenImage& after) {
  ScreenDiff diff;
  diff.cursor_row = after.cursor_row;
  diff.cursor_col = after.cursor_col;
  for (int row = 0; row < kRows; ++row) {
    const auto& old_row = before.cells[row];
    const auto& new_row = after.cells[row];
    if (old_row == new_row) continue;
    int col = 0;
    while (col < kCols) {
      if (old_row[col] == new_row[col]) {
        ++col;
        continue;
      }
      // A run from here to the last changed cell not followed by a wider gap.
      int end = col + 1;  // one past the last changed cell of the run
      for (int next = end; next < kCols && next <= end + kJoinGap; ++next) {
        if (old_row[next] != new_row[next]) end = next + 1;
      }
      CellRun run;
      run.row = row;
      run.col = col;
      run.cells.assign(new_row.begin() + col, new_row.begin() + end);
      diff.runs.push_back(std::move(run));
      col = end;
    }
  }
  return diff;
}

void ApplyDiff(ScreenImage& image, const ScreenDiff& diff) {
  for (const CellRun& run : diff.runs) {
    if (run.row < 0 || run.row >= kRows || run.col < 0 || run.col >= kCols) continue;
    const size_t room = static_cast<size_t>(kCols - run.col);
    const size_t count = std::min(room, run.cells.size());
    std::copy_n(run.cells.begin(), count, image.cells[run.row].begin() + run.col);
  }
  image.cursor_row = std::clamp(diff.cursor_row, 0, kRows - 1);
  image.cursor_col = std::clamp(diff.cursor_col, 0, kCols - 1);
}

}  // namespace platform::console_protocol
