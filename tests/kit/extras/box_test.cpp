// The framed box: every console cell it draws, in its colour, and the
// caller's bytes, with ANSI placement and without.
#include "kit/extras/box.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/bios/bios.h"
#include "platform/runtime/console_print.h"
#include "tests/support/kit_fixture.h"
#include "tests/support/screen_text.h"

namespace kit {
namespace {

using testing_support::KitTest;

constexpr char kShade = '\xB0';

// A whole console as the test expects it: blanks in 07 except where set.
class ExpectedScreen {
 public:
  ExpectedScreen() {
    for (auto& row : cells_)
      row.fill(platform::Cell{});
  }
  void Put(int line, int column, char c, uint8_t attr) {
    cells_[line - 1][column - 1] = platform::Cell{static_cast<uint8_t>(c), attr};
  }
  void PutRun(int line, int column, int count, char c, uint8_t attr) {
    for (int i = 0; i < count; ++i)
      Put(line, column + i, c, attr);
  }
  void PutText(int line, int column, const std::string& text, uint8_t attr) {
    for (size_t i = 0; i < text.size(); ++i)
      Put(line, column + static_cast<int>(i), text[i], attr);
  }
  // Each cell that differs, as "line,column: got ch/attr, want ch/attr".
  std::vector<std::string> Differences(const platform::Screen& screen) const {
    std::vector<std::string> out;
    for (int line = 1; line <= 25; ++line) {
      for (int column = 1; column <= 80; ++column) {
        const platform::Cell& want = cells_[line - 1][column - 1];
        const platform::Cell& got = screen.At(line - 1, column - 1);
        if (got == want) continue;
        char text[96];
        std::snprintf(text, sizeof text, "%d,%d: got %02X/%02X, want %02X/%02X", line, column,
                      got.ch, got.attr, want.ch, want.attr);
        out.emplace_back(text);
      }
    }
    return out;
  }

 private:
  std::array<std::array<platform::Cell, 80>, 25> cells_{};
};

// The box of the examples: top 2, bottom 6, left 10, right 30 (4 rows of 20
// columns), a bright white frame on blue, yellow text on red.
class BoxTest : public KitTest {
 protected:
  void Draw(int style = 1) {
    DrawBox(2, 10, 6, 30, BrightWhite, frame_background_, Yellow, text_background_, style, 99,
            lines_);
  }

  // The cells of that box, with pieces in order top-left, horizontal,
  // top-right, vertical, bottom-right, bottom-left.
  ExpectedScreen Expected(const std::string& pieces, int first_line = 2) {
    ExpectedScreen e;
    const int top = first_line;
    const int bottom = first_line + 3;
    e.Put(top, 10, pieces[0], 0x1F);
    e.PutRun(top, 11, 18, pieces[1], 0x1F);
    e.Put(top, 29, pieces[2], 0x1F);
    for (int line = top + 1; line < bottom; ++line) {
      e.Put(line, 10, pieces[3], 0x1F);
      e.PutRun(line, 11, 18, ' ', 0x4E);
      e.Put(line, 29, pieces[3], 0x1F);
    }
    e.PutText(top + 1, 11, "Hello", 0x4E);
    e.PutText(top + 2, 11, "A line too long fo", 0x4E);
    e.Put(bottom, 10, pieces[5], 0x1F);
    e.PutRun(bottom, 11, 18, pieces[1], 0x1F);
    e.Put(bottom, 29, pieces[4], 0x1F);
    for (int line = top + 1; line <= bottom; ++line)
      e.Put(line, 30, kShade, 0x07);
    e.PutRun(bottom + 1, 12, 19, kShade, 0x07);
    return e;
  }

  int frame_background_ = Blue;
  int text_background_ = Red;
  std::vector<std::string> lines_{"not shown", "Hello", "A line too long for the box"};
};

const std::string kFrame = "\x1b[0;1;37;44m";
const std::string kText = "\x1b[0;1;33;41m";
const std::string kWhite = "\x1b[0;37m";

TEST_F(BoxTest, DrawsRowsColumnsAndShadowOnTheConsole) {
  StartRemoteCaller();
  Draw();
  EXPECT_EQ(Expected("\xC9\xCD\xBB\xBA\xBC\xC8").Differences(screen()), std::vector<std::string>{});
  EXPECT_EQ(state().LocalPrintOff, 0);
  EXPECT_EQ(frame_background_, 44);
  EXPECT_EQ(text_background_, 41);
}

TEST_F(BoxTest, SendsEachRowPlacedAndColoured) {
  StartRemoteCaller();
  Draw();
  const std::string top = std::string(18, '\xCD');
  const std::string expected =
      "\x1b[2;10f" + kFrame + "\xC9" + top + kFrame + "\xBB" + "\r\n" +                    //
      "\x1b[3;10f" + kFrame + "\xBA" + kText + "Hello" + std::string(13, ' ') + kFrame +   //
      "\xBA" + kWhite + kShade + "\r\n" +                                                  //
      "\x1b[4;10f" + kFrame + "\xBA" + kText + "A line too long fo" + kFrame + "\xBA" +    //
      kWhite + kShade + "\r\n" +                                                           //
      "\x1b[5;10f" + kFrame + "\xC8" + top + kFrame + "\xBC" + kWhite + kShade + "\r\n" +  //
      "\x1b[6;12f" + kWhite + std::string(19, kShade) + "\r\n";
  EXPECT_EQ(Received(), expected);

  // The caller's terminal puts the cells in the same places (it shows the
  // box characters by their low seven bits).
  const auto view = CallerView();
  EXPECT_EQ(view->Line(2).size(), 29u);
  EXPECT_EQ(view->Line(3).substr(9), ":Hello             :0");
  EXPECT_EQ(view->Line(5).size(), 30u);
  EXPECT_EQ(view->Line(6), std::string(11, ' ') + std::string(19, '0'));
  EXPECT_EQ(view->Colour(3, 11), Yellow);
  EXPECT_EQ(view->Colour(3, 30), White);
}

TEST_F(BoxTest, FrameStyles) {
  struct Case {
    int style;
    std::string pieces;
  };
  const Case cases[] = {
      {1, "\xC9\xCD\xBB\xBA\xBC\xC8"},
      {2, "\xDA\xC4\xBF\xB3\xD9\xC0"},
      {3, "\x03\x03\x03\x03\x03\x03"},
      {42, "******"},
      {255, "\xFF\xFF\xFF\xFF\xFF\xFF"},
      {0, "      "},
      {-1, "      "},
      {256, "      "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    StartLocalCaller();
    platform::ConsoleView();
    platform::ConsoleClearView();
    frame_background_ = Blue;
    text_background_ = Red;
    Draw(c.style);
    EXPECT_EQ(Expected(c.pieces).Differences(screen()), std::vector<std::string>{});
  }
}

TEST_F(BoxTest, WithoutAnsiRowsFollowEachOtherFromTheLeftColumn) {
  StartRemoteCaller(0);
  platform::ConsoleLocate(1, 1);
  Draw();
  ExpectedScreen e = Expected("\xC9\xCD\xBB\xBA\xBC\xC8", 1);
  EXPECT_EQ(e.Differences(screen()), std::vector<std::string>{});
  const std::string top = std::string(18, '\xCD');
  const std::string blanks(9, ' ');
  EXPECT_EQ(Received(), blanks + "\xC9" + top + "\xBB\r\n" +                                      //
                            blanks + "\xBA" + "Hello" + std::string(13, ' ') + "\xBA" + kShade +  //
                            "\r\n" + blanks + "\xBA" + "A line too long fo" + "\xBA" + kShade +   //
                            "\r\n" + blanks + "\xC8" + top + "\xBC" + kShade + "\r\n" +           //
                            std::string(11, ' ') + std::string(19, kShade) + "\r\n");
  EXPECT_EQ(frame_background_, 44);
}

TEST_F(BoxTest, TheConvertedBackgroundsDrawTheSameBoxAgain) {
  StartLocalCaller();
  Draw();
  platform::ConsoleView();
  platform::ConsoleClearView();
  Draw();
  EXPECT_EQ(frame_background_, 44);
  EXPECT_EQ(Expected("\xC9\xCD\xBB\xBA\xBC\xC8").Differences(screen()), std::vector<std::string>{});
}

TEST_F(BoxTest, AOneRowBoxAndAnEmptyOne) {
  StartRemoteCaller();
  std::vector<std::string> none;
  int frame_bg = Black;
  int text_bg = Black;
  DrawBox(3, 1, 4, 5, LightGreen, frame_bg, White, text_bg, 2, 0, none);
  ExpectedScreen e;
  e.PutText(3, 1, "\xDA\xC4\xC4\xBF", 0x0A);
  e.PutRun(4, 3, 3, kShade, 0x07);
  EXPECT_EQ(e.Differences(screen()), std::vector<std::string>{});
  TakeReceived();

  DrawBox(8, 10, 8, 20, LightGreen, frame_bg, White, text_bg, 1, 0, none);
  DrawBox(8, 10, 12, 10, LightGreen, frame_bg, White, text_bg, 1, 0, none);
  EXPECT_EQ(Received(), "");
  EXPECT_EQ(e.Differences(screen()), std::vector<std::string>{});
  EXPECT_EQ(frame_bg, 40);
}

TEST_F(BoxTest, CellsPastTheLastColumnAreNotDrawn) {
  StartLocalCaller();
  std::vector<std::string> none;
  int frame_bg = Black;
  int text_bg = Black;
  DrawBox(1, 76, 4, 81, White, frame_bg, White, text_bg, 1, 0, none);
  ExpectedScreen e;
  e.PutText(1, 76, "\xC9\xCD\xCD\xCD\xBB", 0x07);
  e.PutText(2, 76, "\xBA   \xBA", 0x07);
  e.PutText(3, 76, "\xC8\xCD\xCD\xCD\xBC", 0x07);
  e.PutRun(4, 78, 3, kShade, 0x07);
  EXPECT_EQ(e.Differences(screen()), std::vector<std::string>{});
}

}  // namespace
}  // namespace kit
