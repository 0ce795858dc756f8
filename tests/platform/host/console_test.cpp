#include "platform/host/console.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/host/console_sockets.h"
#include "platform/host/socket_console.h"

#include "tests/support/pty.h"
#include "tests/support/test_machine.h"

namespace platform {
namespace {

using testing_support::Pty;

TEST(HeadlessConsole, DrawsNothingReadsNothingRingsNothing) {
  auto console = OpenHeadlessConsole();
  EXPECT_TRUE(console->IsHeadless());
  std::vector<pollfd> waits;
  console->CollectWaits(waits);
  EXPECT_TRUE(waits.empty());
  EXPECT_FALSE(console->RunEvents(0));
  EXPECT_EQ(console->NextDeadline(0), kNever);
  console->Beep();
  console->Flush();
}

// PORTICO_CONSOLE, with a pty standing in for the controlling terminal.
class OpenConsoleTest : public testing_support::MachineTest {
 protected:
  OpenConsoleTest() {
    tty_.path = pty_.slave_path();
    tty_.term = "xterm-256color";
    char pattern[] = "/tmp/open_console_test.XXXXXX";
    base_ = mkdtemp(pattern);
    socket_.dir.path = base_ + "/run";
  }
  ~OpenConsoleTest() override { std::filesystem::remove_all(base_); }
  // The front end and what went to stderr meanwhile.
  std::unique_ptr<ConsoleFrontEnd> Open(const char* value, int caller_line_fd = -1) {
    testing::internal::CaptureStderr();
    auto console = OpenConsole(machine(), value, caller_line_fd, tty_, &socket_);
    stderr_ = testing::internal::GetCapturedStderr();
    return console;
  }
  bool Served() { return !ListDoorSockets(socket_.dir.path).empty(); }

  Pty pty_;
  TtyConsoleOptions tty_;
  std::string base_;
  SocketConsoleOptions socket_;
  std::string stderr_;
};

TEST_F(OpenConsoleTest, AListOfFrontEnds) {
  struct Case {
    const char* value;
    bool terminal;
    bool socket;
  };
  const Case cases[] = {
      {"socket", false, true},        {"tty,socket", true, true}, {"socket,tty", true, true},
      {nullptr, true, true},          {"tty", true, false},       {"none", false, false},
      {"socket,socket", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    auto console = Open(c.value);
    ASSERT_NE(console, nullptr);
    EXPECT_EQ(stderr_, "");
    EXPECT_EQ(console->UsesTerminal(), c.terminal);
    EXPECT_EQ(console->IsHeadless(), !c.terminal);  // a socket alone watches no terminal
    EXPECT_EQ(Served(), c.socket);
    console.reset();
    EXPECT_FALSE(Served());  // the socket goes with its front end
  }
}

TEST_F(OpenConsoleTest, TheTerminalCanBeGivenUpAndTheSocketStays) {
  auto console = Open("tty,socket");
  ASSERT_NE(console, nullptr);
  EXPECT_TRUE(console->SomebodyHears());  // the terminal
  EXPECT_TRUE(console->ReleaseTerminal());
  EXPECT_FALSE(console->UsesTerminal());
  EXPECT_TRUE(console->IsHeadless());
  EXPECT_FALSE(console->SomebodyHears());  // nobody attached
  EXPECT_TRUE(Served());
  console.reset();
  auto alone = Open("tty");
  ASSERT_NE(alone, nullptr);
  EXPECT_FALSE(alone->ReleaseTerminal());  // nothing would be left: replace it
}

TEST_F(OpenConsoleTest, ARefusedRunDirectoryLeavesTheSocketOut) {
  std::filesystem::create_directories(socket_.dir.path);
  std::filesystem::permissions(socket_.dir.path, std::filesystem::perms::all);
  auto console = Open("tty,socket");
  ASSERT_NE(console, nullptr);
  EXPECT_TRUE(console->UsesTerminal());
  EXPECT_NE(stderr_.find(socket_.dir.path), std::string::npos) << stderr_;
  EXPECT_NE(stderr_.find("not served on a socket"), std::string::npos) << stderr_;
}

TEST_F(OpenConsoleTest, NoneIsHeadless) {
  auto console = Open("none");
  ASSERT_NE(console, nullptr);
  EXPECT_TRUE(console->IsHeadless());
  EXPECT_EQ(stderr_, "");
}

TEST_F(OpenConsoleTest, TtyIsTheTerminal) {
  auto console = Open("tty");
  ASSERT_NE(console, nullptr);
  EXPECT_FALSE(console->IsHeadless());
  EXPECT_EQ(stderr_, "");
}

TEST_F(OpenConsoleTest, DefaultIsTheTerminalWhenThereIsOne) {
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    auto console = Open(value);
    ASSERT_NE(console, nullptr);
    EXPECT_FALSE(console->IsHeadless());
    EXPECT_EQ(stderr_, "");
  }
}

TEST_F(OpenConsoleTest, DefaultIsHeadlessWithoutATerminal) {
  tty_.path = "/nonexistent/tty";
  auto console = Open(nullptr);
  ASSERT_NE(console, nullptr);
  EXPECT_TRUE(console->IsHeadless());
  EXPECT_EQ(stderr_, "");
}

TEST_F(OpenConsoleTest, DefaultIsHeadlessWhenTheTerminalIsTheCallersLine) {
  auto console = Open(nullptr, pty_.slave());
  ASSERT_NE(console, nullptr);
  EXPECT_TRUE(console->IsHeadless());
}

// The caller on this process's controlling terminal (a stdio door run from a
// login on the line): /dev/tty is that terminal, though it is a device of its
// own.
TEST_F(OpenConsoleTest, DefaultIsHeadlessWhenTheControllingTerminalIsTheCallersLine) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setsid() < 0 || ioctl(pty_.slave(), TIOCSCTTY, 0) != 0) _exit(10);
    tty_.path = "/dev/tty";
    auto console = OpenConsole(machine(), nullptr, pty_.slave(), tty_);
    _exit(console && console->IsHeadless() ? 0 : 11);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10 no controlling terminal, 11 drawn on the caller's line";
}

TEST_F(OpenConsoleTest, DefaultIsTheTerminalWhenTheCallerIsElsewhere) {
  Pty caller;
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  for (const int caller_fd : {caller.slave(), pipe_fds[0]}) {
    auto console = Open(nullptr, caller_fd);
    ASSERT_NE(console, nullptr);
    EXPECT_FALSE(console->IsHeadless());
  }
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

TEST_F(OpenConsoleTest, DefaultIsHeadlessWithANoteWhenTheTerminalCannotBeUsed) {
  tty_.term = "no-such-terminal";
  auto console = Open(nullptr);
  ASSERT_NE(console, nullptr);
  EXPECT_TRUE(console->IsHeadless());
  EXPECT_NE(stderr_.find("PORTICO_CONSOLE"), std::string::npos) << stderr_;
  EXPECT_NE(stderr_.find("no-such-terminal"), std::string::npos) << stderr_;
}

// Values that end the program as a start-up failure, with a message on
// stderr that names the variable.
TEST_F(OpenConsoleTest, RefusalsAreReportedNamingTheVariable) {
  struct Case {
    const char* name;
    const char* value;
    std::string path;
    std::string term;
    bool caller_is_terminal;
    const char* says;
  };
  const Case cases[] = {
      {"unknown value", "vga", "", "xterm", false, "\"vga\""},
      {"wrong case", "TTY", "", "xterm", false, "\"TTY\""},
      {"blank around", " tty", "", "xterm", false, "\" tty\""},
      {"a bad item", "tty,vga", "", "xterm", false, "\"tty,vga\""},
      {"no terminal", "tty", "/nonexistent/tty", "xterm", false, "/nonexistent/tty"},
      {"the caller's line", "tty", "", "xterm", true, "caller"},
      {"unknown terminal type", "tty", "", "no-such-terminal", false, "no-such-terminal"},
  };
  for (const Case& c : cases) {
    tty_.path = c.path.empty() ? pty_.slave_path() : c.path;
    tty_.term = c.term;
    auto console = Open(c.value, c.caller_is_terminal ? pty_.slave() : -1);
    EXPECT_EQ(console, nullptr) << c.name;
    EXPECT_EQ(stderr_.rfind("PORTICO_CONSOLE: ", 0), 0u) << c.name << ": " << stderr_;
    EXPECT_NE(stderr_.find(c.says), std::string::npos) << c.name << ": " << stderr_;
  }
}

TEST_F(OpenConsoleTest, ASecondTerminalConsoleIsRefused) {
  auto first = Open("tty");
  ASSERT_NE(first, nullptr);
  Pty other;
  tty_.path = other.slave_path();
  EXPECT_EQ(Open("tty"), nullptr);
  EXPECT_NE(stderr_.find("PORTICO_CONSOLE"), std::string::npos);
  auto fallback = Open(nullptr);
  ASSERT_NE(fallback, nullptr);
  EXPECT_TRUE(fallback->IsHeadless());
}

}  // namespace
}  // namespace platform
