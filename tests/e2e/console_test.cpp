// The sysop's console served on its socket: the real `bellhop`, headless as
// a BBS starts it, with its caller on a socket pair, and the real
// `portico-console` viewers on ptys read through libvterm.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/door_process.h"
#include "tests/e2e/viewer_process.h"

namespace e2e {
namespace {

// Ctrl keeps the low five bits of a key, so ] at 0x5D becomes 0x1D. An attached viewer that gets
// it exits with 0, while one in watch mode goes back to watching. The door keeps running either
// way.
constexpr std::string_view kDetach = "\x1d";  // Ctrl-]

class ConsoleTest : public ::testing::Test {
 protected:
  ConsoleTest() : installation_("pcboard14") {}

  std::string RunDir() const { return installation_.Path("run").string(); }
  // Entries in `env` are written over the default, so a test can add variables or replace
  // PORTICO_CONSOLE itself. A second call would destroy the first door and leave earlier
  // references to it dangling.
  DoorProcess& StartDoor(std::map<std::string, std::string> env = {}) {
    DoorProcess::Options options;
    options.env = {{"PORTICO_CONSOLE", "socket"}};
    for (auto& [name, value] : env)
      options.env[name] = value;
    door_ = std::make_unique<DoorProcess>(installation_, options);
    return *door_;
  }
  // An empty `run_dir` means the installation's own. Viewers are held by pointer, so a returned
  // reference stays valid when a later call makes the vector grow.
  ViewerProcess& StartViewer(std::vector<std::string> args, std::string run_dir = "") {
    ViewerProcess::Options options;
    options.args = std::move(args);
    options.run_dir = run_dir.empty() ? RunDir() : run_dir;
    viewers_.push_back(std::make_unique<ViewerProcess>(options));
    return *viewers_.back();
  }
  // Pumps the door and every viewer until `done` holds.
  bool Until(const std::function<bool()>& done, int timeout_ms = 10000) {
    // The condition is tested before the deadline on each pass, so one that already holds succeeds
    // whatever the timeout. The steady clock keeps changes to the system time out of the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      // With a door, the one wait of a pass is here, up to 10 ms, and the viewers are then pumped
      // without waiting. With no door the viewers do the waiting instead, so the loop does not
      // spin. Both sides have to be read in every pass, because a condition may depend on either.
      if (door_) door_->WaitUntil(done, 10);
      for (auto& viewer : viewers_)
        viewer->Pump(door_ ? 0 : 10);
    }
    return true;
  }
  // Looks at the screen as it stands now, so text that has been overwritten or scrolled off no
  // longer counts.
  bool Shows(ViewerProcess& viewer, std::string_view text, int timeout_ms = 10000) {
    return Until([&] { return viewer.ScreenText().find(text) != std::string::npos; }, timeout_ms);
  }
  // Searches the raw bytes from the start of the run, so text that arrived earlier still matches.
  // That lets AskForPage wait for the first question again after WaitForSocket has already seen
  // it.
  bool CallerGets(std::string_view text) {
    return Until([&] { return door_->caller_bytes().find(text) != std::string::npos; });
  }
  // Searches the caller's rendered screen rather than the bytes, so escape sequences between typed
  // characters do not break the match.
  bool CallerSees(std::string_view text) {
    return Until([&] { return door_->CallerText().find(text) != std::string::npos; });
  }
  // The result of the wait is dropped on purpose: after a timeout the code is still empty, and an
  // empty optional equals no exit code a test expects.
  std::optional<int> ViewerExit(ViewerProcess& viewer) {
    Until([&] { return viewer.exit_code().has_value(); });
    return viewer.exit_code();
  }
  void AskForPage(const std::string& reason = "the printer is on fire") {
    ASSERT_TRUE(CallerGets("Do you wish to page Gideon? ")) << door_->CallerText();
    door_->Send("y\r");
    ASSERT_TRUE(CallerGets("What is your reason for paging Gideon? "));
    door_->Send(reason + "\r");
  }
  // WaitExit(0) only asks whether the door has ended, so Until goes on pumping the viewers while
  // it shuts down. A single long wait on the door would leave them unread.
  void ExpectDoorEnd() {
    ASSERT_TRUE(Until([&] { return door_->WaitExit(0).has_value(); }, 15000))
        << "the door did not end\n"
        << door_->CallerText();
    EXPECT_EQ(*door_->WaitExit(0), 0) << door_->Stderr();
  }
  // The door's socket is there under its node's name: it is made before the
  // drop file is read and renamed after the node it gives, before the first
  // question.
  void WaitForSocket(const std::string& run_dir = "") {
    ASSERT_TRUE(CallerGets("Do you wish to page Gideon? ")) << door_->CallerText();
    const std::string dir = run_dir.empty() ? RunDir() : run_dir;
    ASSERT_TRUE(Until([&] {
      // While the directory does not exist yet, the error code gives an empty iteration instead of
      // an exception, and Until simply tries again.
      std::error_code ignored;
      for (const auto& entry : std::filesystem::directory_iterator(dir, ignored)) {
        // rfind from position 0 is a prefix test. The dash matters: "node2-" does not match a name
        // that begins with "node21-".
        if (entry.path().filename().string().rfind("node2-", 0) == 0) return true;
      }
      return false;
    }));
  }
  std::string Sys() { return installation_.Read("PCB/NODE2/PCBOARD.SYS"); }

  // Declared first and so destroyed last: the viewers go, then the door, and only then the
  // installation they were using.
  Installation installation_;
  std::unique_ptr<DoorProcess> door_;
  std::vector<std::unique_ptr<ViewerProcess>> viewers_;
};

TEST_F(ConsoleTest, AViewerAnswersWithSpaceAndChatsBothWays) {
  StartDoor();
  WaitForSocket();
  AskForPage();
  ViewerProcess& sysop = StartViewer({"attach"});
  ASSERT_TRUE(Shows(sysop, "Paging Sysop")) << sysop.ScreenText();
  ASSERT_TRUE(Shows(sysop, "Marisol Duvane would like to talk to you"));
  // The door's rings ring the viewer's terminal.
  ASSERT_TRUE(Until([&] { return sysop.screen().bells() >= 1; }));
  sysop.Type(" ");
  ASSERT_TRUE(CallerGets("Hello, Marisol Duvane. This is Gideon Marsh. ")) << door_->CallerText();
  sysop.Type("hello there");
  ASSERT_TRUE(CallerSees("hello there")) << door_->CallerText();
  door_->Send("hi sysop\r");
  ASSERT_TRUE(Shows(sysop, "hi sysop")) << sysop.ScreenText();
  sysop.Type("\x1b");  // Esc ends the chat
  ASSERT_TRUE(CallerGets("Sysop ended chat at ")) << door_->CallerText();
  ExpectDoorEnd();
  EXPECT_EQ(ViewerExit(sysop), 0);
  // The farewell is looked for in everything the viewer wrote, so it is found whatever its screen
  // shows after the alternate screen is left.
  EXPECT_NE(sysop.output().find("has ended"), std::string::npos) << sysop.output();
  EXPECT_FALSE(sysop.screen().alt_screen());  // the terminal is given back
}

TEST_F(ConsoleTest, TwoViewersSeeTheSameScreenAndOnlyTheAttachedOneTypes) {
  StartDoor();
  WaitForSocket();
  ViewerProcess& first = StartViewer({"attach"});
  ViewerProcess& second = StartViewer({"attach", "--watch"});
  AskForPage();
  ASSERT_TRUE(Shows(first, "Paging Sysop"));
  ASSERT_TRUE(Shows(second, "Paging Sysop"));
  second.Type(" ");  // read-only: not an answer
  // The two screens are fed by separate processes and may differ for a moment, so equality is
  // waited for rather than checked once.
  ASSERT_TRUE(Until([&] { return first.ScreenText() == second.ScreenText(); }))
      << first.ScreenText() << "\n---\n"
      << second.ScreenText();
  EXPECT_EQ(door_->caller_bytes().find("This is Gideon Marsh"), std::string::npos);
  first.Type(" ");
  ASSERT_TRUE(CallerGets("This is Gideon Marsh. "));
  ASSERT_TRUE(Shows(second, "This is Gideon Marsh"));
  ASSERT_TRUE(Until([&] { return first.ScreenText() == second.ScreenText(); }));
  first.Type(kDetach);
  second.Type(kDetach);
  EXPECT_EQ(ViewerExit(first), 0);
  EXPECT_EQ(ViewerExit(second), 0);
  EXPECT_NE(first.output().find("detached from node 2"), std::string::npos) << first.output();
  // Both viewers have left, yet the door still has its caller and has to be ended from that side.
  // A hang-up counts as a normal end with exit code 0.
  door_->HangUp();
  ExpectDoorEnd();
}

TEST_F(ConsoleTest, WatchRingsOnEveryRingAndSpaceAnswers) {
  StartDoor();
  // Unlike `attach`, which these tests start only once the socket is there, `watch` can start with
  // no page in progress and waits for one.
  ViewerProcess& watch = StartViewer({"watch"});
  ASSERT_TRUE(Shows(watch, "Watching for pages")) << watch.ScreenText();
  AskForPage();
  ASSERT_TRUE(Shows(watch, "Marisol Duvane pages the sysop: the printer is on fire"))
      << watch.ScreenText();
  // Three bells show that the viewer follows the repeated ringing, since a single bell at the
  // start of the page would not reach the count.
  ASSERT_TRUE(Until([&] { return watch.screen().bells() >= 3; })) << watch.screen().bells();
  watch.Type(" ");
  ASSERT_TRUE(CallerGets("This is Gideon Marsh. ")) << door_->CallerText();
  ASSERT_TRUE(Shows(watch, "This is Gideon Marsh"));
  watch.Type(kDetach);
  ASSERT_TRUE(Shows(watch, "watching again")) << watch.ScreenText();
  watch.Type("q");
  EXPECT_EQ(ViewerExit(watch), 0);
  door_->HangUp();
  ExpectDoorEnd();
}

TEST_F(ConsoleTest, F4AndF8FromAViewer) {
  StartDoor();
  WaitForSocket();
  ViewerProcess& sysop = StartViewer({"attach", "2"});
  ASSERT_TRUE(CallerGets("Do you wish to page Gideon? "));
  ASSERT_TRUE(Shows(sysop, "Do you wish to page Gideon?"));
  // F4 has to come before F8, because F8 ends the door and no later key would be handled.
  sysop.Type(kF4Key);  // the page bell off
  sysop.Type(kF8Key);  // the caller goes back to the BBS
  ASSERT_TRUE(CallerGets("Sysop requested you return to PCBoard.")) << door_->CallerText();
  ExpectDoorEnd();
  // Characters 4 and 5 of the file hold the bell setting, with " 0" for off. The file is read only
  // after the door has ended, so its final contents are what is checked.
  EXPECT_EQ(Sys().substr(4, 2), " 0");  // the bell, as F4 left it
  EXPECT_EQ(ViewerExit(sysop), 0);
  EXPECT_NE(sysop.output().find("has ended"), std::string::npos);
}

TEST_F(ConsoleTest, AViewerKilledMidChatLeavesDoorAndCallerAlone) {
  StartDoor();
  WaitForSocket();
  ViewerProcess& sysop = StartViewer({"attach"});
  AskForPage();
  ASSERT_TRUE(Shows(sysop, "Paging Sysop"));
  sysop.Type(" ");
  ASSERT_TRUE(CallerGets("This is Gideon Marsh. "));
  sysop.Kill();
  door_->Send("anyone there");
  ASSERT_TRUE(CallerSees("anyone there")) << door_->CallerText();
  // An empty result means the door is still running after its viewer was killed.
  EXPECT_FALSE(door_->WaitExit(0).has_value());
  // A new viewer finds the chat going on.
  ViewerProcess& again = StartViewer({"attach", "--watch"});
  // This text was typed before the new viewer was started, so finding it shows that a late viewer
  // gets the current screen and not just later output.
  ASSERT_TRUE(Shows(again, "anyone there")) << again.ScreenText();
  door_->HangUp();
  ExpectDoorEnd();
  EXPECT_EQ(ViewerExit(again), 0);
}

TEST_F(ConsoleTest, ListShowsEveryDoorAndSaysWhenNoneRuns) {
  char pattern[] = "/tmp/portico-console-list-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  // mkdtemp has written the real name into `pattern`. The test creates only this parent and leaves
  // "run" itself uncreated.
  const std::string shared = std::string(pattern) + "/run";
  ViewerProcess& empty = StartViewer({"list"}, shared);
  (void)empty;
  // Each door gets its own copy of the installation and shares only the run directory. The doors
  // are declared after the installations, so they are destroyed before them.
  std::vector<std::unique_ptr<Installation>> installations;
  std::vector<std::unique_ptr<DoorProcess>> doors;
  for (const char* node : {"4", "9", "12"}) {
    installations.push_back(std::make_unique<Installation>("pcboard14"));
    DoorProcess::Options options;
    options.env = {
        {"PORTICO_CONSOLE", "socket"}, {"PORTICO_RUN_DIR", shared}, {"PORTICO_NODE", node}};
    doors.push_back(std::make_unique<DoorProcess>(*installations.back(), options));
    ASSERT_TRUE(doors.back()->WaitForCaller("Do you wish to page Gideon? "));
  }
  ASSERT_TRUE(Until([&] { return empty.exit_code().has_value(); }));
  ViewerProcess::Options options;
  options.args = {"list"};
  options.run_dir = shared;
  options.terminal = false;
  ViewerProcess list(options);
  ASSERT_TRUE(Until([&] {
    // This viewer is not in `viewers_`, so Until does not pump it. The condition has to do so
    // itself, or the exit would never be noticed.
    list.Pump(10);
    return list.exit_code().has_value();
  }));
  EXPECT_EQ(list.exit_code(), 0);
  const std::vector<std::string> lines = Lines(list.output());
  // One heading and three doors make four lines.
  ASSERT_EQ(lines.size(), 4u) << list.output();
  EXPECT_EQ(lines[0].rfind("NODE", 0), 0u);
  // The order is numeric: sorted as text, "12" would come before "4". The trailing space keeps "4
  // " from matching a node such as 42.
  const char* nodes[] = {"4 ", "9 ", "12 "};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(lines[i + 1].rfind(nodes[i], 0), 0u) << lines[i + 1];
    EXPECT_NE(lines[i + 1].find("Bellhop"), std::string::npos) << lines[i + 1];
    EXPECT_NE(lines[i + 1].find("Marisol Duvane"), std::string::npos) << lines[i + 1];
    EXPECT_NE(lines[i + 1].find("waiting"), std::string::npos) << lines[i + 1];
  }
  // All callers hang up before any door is waited for, so the doors shut down side by side.
  for (auto& door : doors)
    door->HangUp();
  for (auto& door : doors)
    EXPECT_EQ(door->WaitExit(), 0);
  // The doors removed their sockets: nothing is listed.
  ViewerProcess after(options);
  ASSERT_TRUE(Until([&] {
    after.Pump(10);
    return after.exit_code().has_value();
  }));
  EXPECT_NE(after.output().find("No door is running"), std::string::npos) << after.output();
  std::filesystem::remove_all(pattern);
}

TEST_F(ConsoleTest, ViewersOfAnotherUserAreRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a viewer as another user";
  // A run directory and a viewer binary that the other user can reach.
  char pattern[] = "/tmp/portico-console-peer-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string base = pattern;
  // mkdtemp makes the directory with mode 0700, which would keep the other user from reaching even
  // the copied binary.
  chmod(base.c_str(), 0755);
  const std::string binary = base + "/portico-console";
  std::filesystem::copy_file(PORTICO_CONSOLE_BINARY, binary);
  chmod(binary.c_str(), 0755);
  const std::string run_dir = base + "/run";
  constexpr gid_t kConsoleGroup = 4242;  // a group `nobody` is not a member of
  StartDoor(
      {{"PORTICO_RUN_DIR", run_dir}, {"PORTICO_CONSOLE_GROUP", std::to_string(kConsoleGroup)}});
  WaitForSocket(run_dir);
  struct Case {
    const char* name;
    std::optional<gid_t> extra_group;
    const char* says;
  };
  // With the group among its process's groups the viewer reaches the socket,
  // but the door finds no membership in the user database and refuses it.
  const Case cases[] = {
      {"reaches the socket", kConsoleGroup, "refused the connection"},
      {"cannot enter", std::nullopt, "no permission to enter the run directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewerProcess::Options options;
    options.args = {"attach"};
    options.run_dir = run_dir;
    options.uid = 65534;
    options.gid = 65534;
    options.extra_group = c.extra_group;
    options.binary = binary;
    // Built by hand because StartViewer sets no user, group or binary, but still stored in
    // `viewers_` so that ViewerExit pumps it.
    viewers_.push_back(std::make_unique<ViewerProcess>(options));
    ViewerProcess& viewer = *viewers_.back();
    EXPECT_EQ(ViewerExit(viewer), 1);
    EXPECT_NE(viewer.output().find(c.says), std::string::npos) << viewer.output();
    EXPECT_EQ(viewer.output().find("Do you wish"), std::string::npos);  // no screen
  }
  // The door's log line may arrive after the viewer has already exited, so it is waited for.
  ASSERT_TRUE(Until([&] {
    return door_->Stderr().find("console: refused a viewer") != std::string::npos;
  })) << door_->Stderr();
  EXPECT_NE(door_->Stderr().find("members of group 4242"), std::string::npos);
  // The door and its caller went on as before.
  door_->Send("n\r");
  // The run directory lies under `base`, so the door has to end before the tree is removed.
  ExpectDoorEnd();
  std::filesystem::remove_all(base);
}

TEST_F(ConsoleTest, AttachNamesWhatIsWrong) {
  StartDoor();
  WaitForSocket();
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {{"attach", "7"}, "no door on node 7"},
      {{"attach", "--pid", "1"}, "no door with pid 1"},
      {{"attach", "x"}, "unexpected \"x\""},
  };
  for (const Case& c : cases) {
    ViewerProcess& viewer = StartViewer(c.args);
    EXPECT_NE(ViewerExit(viewer), 0);
    EXPECT_NE(viewer.output().find(c.says), std::string::npos) << viewer.output();
  }
  door_->HangUp();
  ExpectDoorEnd();
}

}  // namespace
}  // namespace e2e
