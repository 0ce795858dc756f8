// The example door, run as the BBS runs it: the real binary on a copy of
// its directory, the caller on a socket pair (PORTICO_COM1=fd:10), the
// console headless. Every wait is a poll with a bounded timeout.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "tests/support/child_fds.h"
#include "tests/support/dos_files.h"
#include "tests/support/exec_args.h"
#include "tests/support/installation.h"

namespace {

namespace fs = std::filesystem;

using testing_support::ReadFile;

// A copy of examples/kitdemo, removed at the end.
class DemoDirectory : public testing_support::Installation {
 public:
  DemoDirectory() : Installation("kitdemo") {}
};

class DemoProcess {
 public:
  static constexpr int kCallerFd = 10;

  explicit DemoProcess(const DemoDirectory& directory, const std::string& config = "REMOTE.CFG") {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
      throw std::system_error(errno, std::generic_category(), "socketpair");
    std::vector<std::string> args = {"kitdemo", config};
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "PORTICO_COM1=fd:10", "PORTICO_COM2=none",
                                    "PORTICO_CONSOLE=none"};
    std::vector<char*> argv = testing_support::ExecPointers(args);
    std::vector<char*> envp = testing_support::ExecPointers(env);
    const std::string dir = directory.dir().string();
    const int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
    pid_ = fork();
    if (pid_ < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (pid_ == 0) {
      if (!testing_support::MoveDescriptors({{pair[1], kCallerFd}, {devnull, 0}, {devnull, 1}}))
        _exit(125);
      if (chdir(dir.c_str()) != 0) _exit(126);
      execve(KITDEMO_BINARY, argv.data(), envp.data());
      _exit(127);
    }
    close(devnull);
    close(pair[1]);
    caller_ = pair[0];
    fcntl(caller_, F_SETFL, fcntl(caller_, F_GETFL) | O_NONBLOCK);
  }
  ~DemoProcess() {
    if (!exit_code_) {
      kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    close(caller_);
  }
  DemoProcess(const DemoProcess&) = delete;
  DemoProcess& operator=(const DemoProcess&) = delete;

  void Send(std::string_view bytes) {
    ASSERT_EQ(write(caller_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Waits until one of `texts` arrives after what was read before, in the
  // text the caller reads (the bytes without their ESC [ sequences); its
  // index, or -1 after the timeout. The text up to and including it is
  // then read.
  int WaitFor(const std::vector<std::string>& texts) { return Wait(texts, plain_, plain_read_); }
  bool WaitFor(const std::string& text) { return WaitFor(std::vector<std::string>{text}) == 0; }
  // The same in the bytes as sent.
  bool WaitForBytes(const std::string& bytes) {
    return Wait(std::vector<std::string>{bytes}, received_, received_read_) == 0;
  }

  std::optional<int> WaitExit(int timeout_ms = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!exit_code_ && std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      Pump(20);
    }
    while (Pump(0)) {
    }
    return exit_code_;
  }

  const std::string& received() const { return received_; }

 private:
  int Wait(const std::vector<std::string>& texts, const std::string& in, size_t& read) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      size_t best = std::string::npos;
      int found = -1;
      for (size_t i = 0; i < texts.size(); ++i) {
        const size_t at = in.find(texts[i], read);
        if (at < best) {
          best = at;
          found = static_cast<int>(i);
        }
      }
      if (found >= 0) {
        read = best + texts[static_cast<size_t>(found)].size();
        return found;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !Pump(static_cast<int>(left.count()))) return -1;
    }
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
  // Reads what the door sent within the time; false when nothing came.
  bool Pump(int timeout_ms) {
    pollfd fd{caller_, POLLIN, 0};
    if (poll(&fd, 1, std::min(timeout_ms, 200)) <= 0) return timeout_ms > 200;
    char buffer[4096];
    const ssize_t n = read(caller_, buffer, sizeof buffer);
    if (n <= 0) return false;
    received_.append(buffer, static_cast<size_t>(n));
    for (ssize_t i = 0; i < n; ++i)
      Strip(buffer[i]);
    return true;
  }

  pid_t pid_ = -1;
  int caller_ = -1;
  enum class Escape { kNone, kStart, kSequence };
  std::string received_;
  size_t received_read_ = 0;
  std::string plain_;
  size_t plain_read_ = 0;
  Escape escape_ = Escape::kNone;
  std::optional<int> exit_code_;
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

}  // namespace
