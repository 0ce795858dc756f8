// The example door, run as the BBS runs it: the real binary on a copy of
// its directory, the caller on a socket pair (PORTICO_COM1=fd:10) with a
// terminal read through libvterm, the console headless. Every wait is a
// poll with a bounded timeout.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/caller_terminal.h"
#include "tests/support/child_process.h"
#include "tests/support/installation.h"

namespace {

using testing_support::VtermScreen;

// A copy of examples/kitdemo, removed at the end.
class DemoDirectory : public testing_support::Installation {
 public:
  DemoDirectory() : Installation("kitdemo") {}
};

class DemoProcess {
 public:
  static constexpr int kCallerFd = 10;

  // The caller's line takes `line_options` (",utf8") and its terminal reads
  // `terminal`.
  explicit DemoProcess(const DemoDirectory& directory, const std::string& config = "REMOTE.CFG",
                       const std::string& line_options = "",
                       VtermScreen::Charset terminal = VtermScreen::Charset::kCp437)
      : terminal_(terminal, [this](std::string_view bytes) { Send(bytes); }),
        child_(Options(directory, config, line_options)) {
    child_.Watch(child_.caller(), [this](std::string_view bytes) {
      terminal_.Receive(bytes);
      for (const char c : bytes)
        Strip(c);
    });
  }

  void Send(std::string_view bytes) { ASSERT_TRUE(child_.Send(bytes)); }

  // Waits until one of `texts` arrives after what was read before, in the
  // text the caller reads (the bytes without their ESC [ sequences); its
  // index, or -1 after the timeout or at the end of the line. The text up
  // to and including it is then read.
  int WaitFor(const std::vector<std::string>& texts) { return Wait(texts, plain_, plain_read_); }
  bool WaitFor(const std::string& text) { return WaitFor(std::vector<std::string>{text}) == 0; }
  // The same in the bytes as sent.
  bool WaitForBytes(const std::string& bytes) {
    return Wait(std::vector<std::string>{bytes}, terminal_.bytes(), received_read_) == 0;
  }

  std::optional<int> WaitExit(int timeout_ms = 10000) { return child_.WaitExit(timeout_ms); }

  const std::string& received() const { return terminal_.bytes(); }
  const VtermScreen& screen() const { return terminal_.screen(); }

 private:
  static testing_support::ChildProcess::Options Options(const DemoDirectory& directory,
                                                        const std::string& config,
                                                        const std::string& line_options) {
    testing_support::ChildProcess::Options options;
    options.binary = KITDEMO_BINARY;
    options.args = {"kitdemo", config};
    options.env = {{"PATH", "/usr/bin:/bin"},
                   {"PORTICO_COM1", "fd:" + std::to_string(kCallerFd) + line_options},
                   {"PORTICO_COM2", "none"},
                   {"PORTICO_CONSOLE", "none"}};
    options.dir = directory.dir().string();
    options.caller_fd = kCallerFd;
    options.err = testing_support::ChildProcess::Output::kInherit;
    return options;
  }
  int Wait(const std::vector<std::string>& texts, const std::string& in, size_t& read) {
    int found = -1;
    const auto first = [&] {
      size_t best = std::string::npos;
      for (size_t i = 0; i < texts.size(); ++i) {
        const size_t at = in.find(texts[i], read);
        if (at < best) {
          best = at;
          found = static_cast<int>(i);
        }
      }
      if (found >= 0) read = best + texts[static_cast<size_t>(found)].size();
      return found >= 0 || child_.AtEnd(child_.caller());
    };
    child_.WaitUntil(first);
    return found;
  }
  void Strip(char c) {
    switch (escape_) {
      case Escape::kNone:
        if (c == '\x1b') {
          escape_ = Escape::kStart;
        } else {
          plain_ += c;
        }
        break;
      case Escape::kStart:
        escape_ = c == '[' ? Escape::kSequence : Escape::kNone;
        break;
      case Escape::kSequence:
        if (c >= 0x40 && c <= 0x7E) escape_ = Escape::kNone;
        break;
    }
  }

  enum class Escape { kNone, kStart, kSequence };
  testing_support::CallerTerminal terminal_;
  size_t received_read_ = 0;
  std::string plain_;
  size_t plain_read_ = 0;
  Escape escape_ = Escape::kNone;
  // Last: gone before the buffers its reader fills.
  testing_support::ChildProcess child_;
};

const std::string kMenuPrompt = "Press 1-4, or move with + and - and press Enter";

TEST(KitDemo, ACallerGuessesTheNumberAndJoinsTheHallOfFame) {
  DemoDirectory demo;
  DemoProcess door(demo);
  ASSERT_TRUE(door.WaitFor("Welcome to the kit demo,"));
  ASSERT_TRUE(door.WaitFor("Timothy!"));
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  EXPECT_TRUE(demo.Exists("KITDEMO.BSY"));
  door.Send("1");
  ASSERT_TRUE(door.WaitFor("You have 7 tries!"));

  // Halving the range finds any number from 1 to 100 in seven tries.
  int low = 1;
  int high = 100;
  int tries = 0;
  for (;;) {
    ASSERT_LT(tries, 7);
    ASSERT_TRUE(door.WaitFor("Your guess? "));
    const int guess = (low + high) / 2;
    ++tries;
    door.Send(std::to_string(guess) + "\r");
    const int answer = door.WaitFor({"Higher!", "Lower!", "Right, in "});
    ASSERT_GE(answer, 0);
    if (answer == 0) low = guess + 1;
    if (answer == 1) high = guess - 1;
    if (answer == 2) break;
  }
  const int score = (8 - tries) * 10;
  ASSERT_TRUE(door.WaitFor("Hall of fame"));
  ASSERT_TRUE(door.WaitFor("Timothy Ashcroft"));
  ASSERT_TRUE(door.WaitFor("Press ["));
  door.Send("x");
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  door.Send("4");
  ASSERT_TRUE(door.WaitFor("Thanks for trying the kit, Timothy!"));
  EXPECT_EQ(door.WaitExit(), 1) << "errorlevel 1: the caller scored";

  const std::string scores = demo.Read("SCORES.DAT");
  ASSERT_EQ(scores.size(), 43u);
  EXPECT_EQ(scores.substr(0, 25), "Timothy Ashcroft         ");
  double stored = 0;
  std::memcpy(&stored, scores.data() + 25, sizeof stored);
  EXPECT_EQ(stored, score);
  EXPECT_FALSE(demo.Exists("KITDEMO.BSY")) << "the marker goes with the door";
}

TEST(KitDemo, TheMenuBarMovesAndALeaveWithoutAScoreEndsWithErrorlevel0) {
  DemoDirectory demo;
  DemoProcess door(demo);
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  ASSERT_TRUE(door.WaitForBytes("\x1b[12;1f\x1b[7m1  Guess a number\x1b[0m"));
  door.Send("+");
  ASSERT_TRUE(door.WaitForBytes("\x1b[13;1f\x1b[7m2  What time is it?\x1b[0m"));
  door.Send("\r");
  ASSERT_TRUE(door.WaitFor("The kit's clock says "));
  ASSERT_TRUE(door.WaitFor("Press ["));
  door.Send("x");
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  door.Send("3");
  ASSERT_TRUE(door.WaitForBytes("\x1b[MFT160O3L8CEGCEG>C4\x0c"));
  ASSERT_TRUE(door.WaitFor("Press ["));
  door.Send("x");
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  door.Send("-\r");
  ASSERT_TRUE(door.WaitFor("Thanks for trying the kit"));
  EXPECT_EQ(door.WaitExit(), 0);
  EXPECT_FALSE(demo.Exists("SCORES.DAT"));
}

TEST(KitDemo, AnotherNodeInTheDoorTurnsTheCallerAway) {
  DemoDirectory demo;
  demo.Write("KITDEMO.BSY", "KitDemo - Now Busy - Portico 2.0 - By Quillon\r\n");
  DemoProcess door(demo);
  ASSERT_TRUE(door.WaitFor("Sorry, but KitDemo is in use by the other node."));
  EXPECT_EQ(door.WaitExit(), 0);
  EXPECT_EQ(door.received().find("Welcome"), std::string::npos);
  EXPECT_EQ(door.received().find(kMenuPrompt), std::string::npos);
  EXPECT_TRUE(demo.Exists("KITDEMO.BSY")) << "the other node's marker stays";
}

// The menu under its box, the bar moved, and the goodbye: a caller on a
// UTF-8 terminal sees every cell as a CP437 BBS client does.
std::vector<std::string> ScreensOf(const std::string& line_options, VtermScreen::Charset terminal) {
  DemoDirectory demo;
  DemoProcess door(demo, "REMOTE.CFG", line_options, terminal);
  std::vector<std::string> screens;
  EXPECT_TRUE(door.WaitFor(kMenuPrompt));
  door.Send("+");
  EXPECT_TRUE(door.WaitForBytes("\x1b[13;1f\x1b[7m2  What time is it?\x1b[0m"));
  screens.push_back(door.screen().Cells());
  door.Send("4");
  EXPECT_TRUE(door.WaitFor("Thanks for trying the kit, Timothy!"));
  EXPECT_EQ(door.WaitExit(), 0);
  screens.push_back(door.screen().Cells());
  return screens;
}

TEST(KitDemo, ACallerOnAUtf8TerminalSeesWhatACp437ClientSees) {
  const std::vector<std::string> cp437 = ScreensOf("", VtermScreen::Charset::kCp437);
  ASSERT_EQ(cp437.size(), 2u);
  // The box is drawn in CP437's line glyphs, shown as such.
  EXPECT_NE(cp437[0].find("\u2554\u2550"), std::string::npos) << cp437[0];
  EXPECT_EQ(ScreensOf(",utf8", VtermScreen::Charset::kUtf8), cp437);
}

}  // namespace
