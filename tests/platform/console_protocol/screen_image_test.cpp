#include "platform/console_protocol/screen_image.h"

#include <gtest/gtest.h>

#include <random>

namespace platform::console_protocol {
namespace {

ScreenImage RandomScreen(std::mt19937& random) {
  ScreenImage image;
  for (auto& row : image.cells) {
    for (Cell& cell : row) {
      cell.ch = static_cast<uint8_t>(random());
      cell.attr = static_cast<uint8_t>(random());
    }
  }
  image.cursor_row = static_cast<int>(random() % kRows);
  image.cursor_col = static_cast<int>(random() % kCols);
  return image;
}

// A few cells of `image` changed at random places, `density` changes in 100.
ScreenImage Changed(ScreenImage image, std::mt19937& random, unsigned density) {
  for (auto& row : image.cells) {
    for (Cell& cell : row) {
      if (random() % 100 < density) cell.ch = static_cast<uint8_t>(cell.ch + 1 + random() % 255);
    }
  }
  image.cursor_row = static_cast<int>(random() % kRows);
  return image;
}

TEST(ScreenDiff, ApplyingTheDiffGivesTheNewScreen) {
  std::mt19937 random(13);
  for (unsigned density : {0u, 1u, 5u, 30u, 100u}) {
    for (int round = 0; round < 40; ++round) {
      const ScreenImage before = RandomScreen(random);
      const ScreenImage after = Changed(before, random, density);
      const ScreenDiff diff = DiffScreens(before, after);
      ScreenImage applied = before;
      ApplyDiff(applied, diff);
      ASSERT_EQ(applied, after) << "density " << density << " round " << round;
      for (const CellRun& run : diff.runs) {
        ASSERT_FALSE(run.cells.empty());
        ASSERT_LE(run.col + static_cast<int>(run.cells.size()), kCols);
        // A run starts and ends on a changed cell.
        EXPECT_NE(before.cells[run.row][run.col], after.cells[run.row][run.col]);
        const int last = run.col + static_cast<int>(run.cells.size()) - 1;
        EXPECT_NE(before.cells[run.row][last], after.cells[run.row][last]);
      }
    }
  }
}

TEST(ScreenDiff, OnlyWhatChangedAndNearbyChangesJoined) {
  ScreenImage before;
  ScreenImage after = before;
  EXPECT_TRUE(DiffScreens(before, after).Empty(before));
  after.cells[3][10].ch = 'A';
  after.cells[3][13].ch = 'B';  // two unchanged cells between: one run
  after.cells[3][20].ch = 'C';  // far: a run of its own
  after.cells[24][79].attr = 0x1F;
  const ScreenDiff diff = DiffScreens(before, after);
  ASSERT_EQ(diff.runs.size(), 3u);
  EXPECT_EQ(diff.runs[0].col, 10);
  EXPECT_EQ(diff.runs[0].cells.size(), 4u);
  EXPECT_EQ(diff.runs[1].col, 20);
  EXPECT_EQ(diff.runs[1].cells.size(), 1u);
  EXPECT_EQ(diff.runs[2].row, 24);
  EXPECT_EQ(diff.runs[2].col, 79);
  ScreenImage moved = before;
  moved.cursor_col = 5;
  const ScreenDiff cursor_only = DiffScreens(before, moved);
  EXPECT_TRUE(cursor_only.runs.empty());
  EXPECT_FALSE(cursor_only.Empty(before));
}

TEST(ScreenDiff, ARunFromOutsideStaysOnItsRow) {
  ScreenImage image;
  ScreenDiff diff;
  diff.runs.push_back({0, 78, std::vector<Cell>(5, Cell{'X', 7})});
  diff.runs.push_back({25, 0, std::vector<Cell>(1, Cell{'Y', 7})});
  diff.runs.push_back({-1, -1, std::vector<Cell>(1, Cell{'Y', 7})});
  diff.cursor_row = 99;
  diff.cursor_col = -3;
  ApplyDiff(image, diff);
  EXPECT_EQ(image.cells[0][78].ch, 'X');
  EXPECT_EQ(image.cells[0][79].ch, 'X');
  EXPECT_EQ(image.cells[1][0].ch, ' ');
  EXPECT_EQ(image.cursor_row, kRows - 1);
  EXPECT_EQ(image.cursor_col, 0);
}

}  // namespace
}  // namespace platform::console_protocol
