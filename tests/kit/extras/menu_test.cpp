// The menu: its keys from both keyboards, the highlight bar on both
// screens, wrapping at either end, centring, and the wait's carrier check.
#include "kit/extras/menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/runtime/console_print.h"
#include "tests/support/kit_fixture.h"

namespace kit {
namespace {

using testing_support::ExtendedKey;
using testing_support::KitTest;
using testing_support::Seconds;

const std::string kSeq11 = "\x1b[0;1;36m";
const std::string kSeq14 = "\x1b[0;1;33m";

class MenuTest : public KitTest {
 protected:
  int Choose(int count = 3) {
    int choice = -1;
    ChooseFromMenu(items_, No, Yellow, count, prompt_, LightCyan, choice);
    return choice;
  }

  // What the caller receives for the items and the prompt.
  std::string Listing() const {
    std::string out;
    // Yellow once: the terminal keeps it.
    for (const std::string& item : items_)
      out += (out.empty() ? kSeq14 : "") + item + "\r\n";
    return out + kSeq11 + prompt_ + "\r\n";
  }

  static std::string Bar(int row, const std::string& item) {
    return "\x1b[" + std::to_string(row) + ";1f\x1b[7m" + item + "\x1b[0m\r\n";
  }
  static std::string Plain(int row, const std::string& item) {
    return "\x1b[" + std::to_string(row) + ";1f" + kSeq14 + item;
  }

  std::vector<std::string> items_{"One", "Two", "Three"};
  std::string prompt_ = "Choose:";
};

TEST_F(MenuTest, ADigitChoosesAtOnce) {
  StartRemoteCaller();
  keyboard().Press("2");
  EXPECT_EQ(Choose(), 2);
  EXPECT_EQ(Received(), Listing() + Bar(1, "One"));
  EXPECT_EQ(ScreenLine(1), "One");
  EXPECT_EQ(ScreenLine(4), "Choose:");
  EXPECT_EQ(Attr(1, 1), 0x70);
  EXPECT_EQ(Attr(2, 1), 0x0E);
  EXPECT_EQ(platform::ConsoleColumn(), 1);
}

TEST_F(MenuTest, PlusThreeTimesComesRoundToTheFirstItem) {
  StartRemoteCaller();
  keyboard().Type("+++\r");
  EXPECT_EQ(Choose(), 1);
  EXPECT_EQ(Received(), Listing() + Bar(1, "One") +              // the first bar
                            Plain(1, "One") + Bar(2, "Two") +    // +
                            Plain(2, "Two") + Bar(3, "Three") +  // +
                            Plain(3, "Three") + Bar(1, "One"));  // + comes round
  EXPECT_EQ(Attr(1, 1), 0x70);
  EXPECT_EQ(Attr(2, 1), 0x0E);
  EXPECT_EQ(Attr(3, 5), 0x0E);
  EXPECT_EQ(platform::ConsoleAttribute(), 0x07);
  EXPECT_EQ(platform::ConsoleRow(), 2);
  EXPECT_EQ(platform::ConsoleColumn(), 1);
}

TEST_F(MenuTest, KeysMoveAndChoose) {
  struct Case {
    std::vector<std::string> keys;
    int choice;
  };
  const std::string f1 = ExtendedKey(59);
  const Case cases[] = {
      {{"\r"}, 1},
      {{"-", "\r"}, 3},
      {{"-", "-", "\r"}, 2},
      {{"+", "+", "-", "\r"}, 2},
      {{"+", "3"}, 3},
      {{"4", "0", "x", " ", f1, "\x1b", "\r"}, 1},
      {{"1"}, 1},
      {{"3"}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keys));
    StartLocalCaller();
    platform::ConsoleLocate(1, 1);
    for (const std::string& key : c.keys)
      keyboard().Press(key);
    EXPECT_EQ(Choose(), c.choice);
    EXPECT_EQ(keyboard().Pending(), 0u);
  }
}

TEST_F(MenuTest, TheCallersKeysCountWhenTheConsoleHasNone) {
  StartRemoteCaller();
  line().TypeAt(Seconds(1), "+");
  line().TypeAt(Seconds(2), "\r");
  EXPECT_EQ(Choose(), 2);
  EXPECT_GE(Now(), Seconds(2));
}

TEST_F(MenuTest, TheConsoleIsAskedFirst) {
  StartRemoteCaller();
  line().Type("1");
  keyboard().Press("3");
  EXPECT_EQ(Choose(), 3);
}

TEST_F(MenuTest, WithoutAnsiNothingIsDrawnAndTheSelectionStillNamesAnItem) {
  StartRemoteCaller(0);
  keyboard().Type("++++\r");
  EXPECT_EQ(Choose(), 2);
  EXPECT_EQ(Received(), "One\r\nTwo\r\nThree\r\nChoose:\r\n");
  EXPECT_EQ(Attr(1, 1), 0x0E);

  keyboard().Type("----\r");
  EXPECT_EQ(Choose(), 3);
}

TEST_F(MenuTest, InLocalModeTheBarIsDrawnOnTheConsole) {
  StartLocalCaller();
  keyboard().Type("+\r");
  EXPECT_EQ(Choose(), 2);
  EXPECT_EQ(Attr(1, 1), 0x0E);
  EXPECT_EQ(Attr(2, 1), 0x70);
  EXPECT_EQ(Attr(2, 3), 0x70);
  EXPECT_EQ(Attr(2, 4), 0x07);
}

TEST_F(MenuTest, CentredItemsAreTrimmedAndHighlightedWhereTheyStand) {
  StartRemoteCaller();
  items_ = {"  One  ", "Three"};
  prompt_ = "  Pick one  ";
  keyboard().Type("+\r");
  int choice = 0;
  ChooseFromMenu(items_, Yes, Yellow, 2, prompt_, LightCyan, choice);
  EXPECT_EQ(choice, 2);
  EXPECT_EQ(items_, (std::vector<std::string>{"One", "Three"}));
  EXPECT_EQ(prompt_, "Pick one");
  // (80 - 3) / 2 = 38 and (80 - 5) / 2 = 37; the prompt (80 - 8) / 2 = 36.
  EXPECT_EQ(ScreenLine(1), std::string(37, ' ') + "One");
  EXPECT_EQ(ScreenLine(2), std::string(36, ' ') + "Three");
  EXPECT_EQ(ScreenLine(3), std::string(35, ' ') + "Pick one");
  EXPECT_EQ(Attr(1, 38), 0x0E);
  EXPECT_EQ(Attr(2, 37), 0x70);
  const std::string received = Received();
  const std::string tail = "\x1b[1;38f" + kSeq14 + "One" + "\x1b[2;37f\x1b[7mThree\x1b[0m\r\n";
  ASSERT_GE(received.size(), tail.size());
  EXPECT_EQ(received.substr(received.size() - tail.size()), tail);
}

TEST_F(MenuTest, ACountBeyondTheListIsTheListsLength) {
  StartRemoteCaller();
  items_ = {"One", "Two"};
  keyboard().Type("5-\r");
  EXPECT_EQ(Choose(5), 2);
}

TEST_F(MenuTest, NoItemsShowsThePromptAndChoosesNothing) {
  StartRemoteCaller();
  items_.clear();
  EXPECT_EQ(Choose(0), 0);
  EXPECT_EQ(Received(), kSeq11 + "Choose:\r\n");
  EXPECT_EQ(Now(), 0);
}

TEST_F(MenuTest, ACarrierLostWhileWaitingClosesTheDoor) {
  StartRemoteCaller();
  line().DropCarrierAt(Seconds(5));
  EXPECT_EQ(ExpectClosed([&] { Choose(); }), 0);
  EXPECT_EQ(state().BaudRate, 1);
}

}  // namespace
}  // namespace kit
