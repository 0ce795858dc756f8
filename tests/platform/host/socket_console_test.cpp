/*
 * These tests run a console served over a Unix socket and its viewers in one thread, so nothing
 * moves until a test gives each side its turn. A test changes the machine's screen or state, an
 * idle call lets the console send, and a viewer's Read applies the messages to its own image,
 * which is then compared with the machine's screen. Keys travel the other way and end in the BIOS
 * keyboard. Options are read when the console is opened, so a test changes them before Open, and
 * Open comes before Connect.
 */
#include "platform/host/socket_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/bios/bios.h"
#include "platform/console_protocol/messages.h"
#include "platform/host/console_sockets.h"
#include "tests/support/test_machine.h"

namespace platform {
namespace {

namespace cp = console_protocol;

// A viewer in the test's own thread: what it has read, applied.
struct TestViewer {
  DoorConnection connection;
  cp::ScreenImage image;
  // Set by the first whole screen; a diff is a change to an image already held, so one that comes
  // earlier fails the test.
  bool has_screen = false;
  std::vector<cp::DoorStatus> states;
  std::vector<cp::Refused> refusals;
  int beeps = 0;
  bool closed = false;
  // Total encoded size of the messages read, which the slow viewer test uses as its measure of
  // traffic.
  size_t bytes = 0;

  // Reads what is there; the door's hello first.
  void Read() {
    if (closed) return;
    std::vector<cp::Message> messages;
    // A false result marks the end, but the messages collected by the same call are still applied
    // below, so a last screen or state is not lost.
    if (!ReadMessages(connection, messages)) closed = true;
    for (const cp::Message& m : messages) {
      std::string size;
      cp::Encode(m, size);
      bytes += size.size();
      if (const auto* hello = std::get_if<cp::DoorHello>(&m)) {
        connection.hello = *hello;
        connection.hello_taken = true;
      } else if (const auto* screen = std::get_if<cp::ScreenMessage>(&m)) {
        image = screen->image;
        has_screen = true;
      } else if (const auto* diff = std::get_if<cp::DiffMessage>(&m)) {
        EXPECT_TRUE(has_screen) << "a diff before the whole screen";
        cp::ApplyDiff(image, diff->diff);
      } else if (const auto* state = std::get_if<cp::DoorStatus>(&m)) {
        states.push_back(*state);
      } else if (std::holds_alternative<cp::Beep>(m)) {
        ++beeps;
      } else if (const auto* refused = std::get_if<cp::Refused>(&m)) {
        refusals.push_back(*refused);
      }
    }
  }
  void Send(const cp::Message& m) { ASSERT_TRUE(SendMessage(connection.fd.get(), m)); }
};

class SocketConsoleTest : public testing_support::MachineTest {
 protected:
  void SetUp() override {
    // mkdtemp writes the unique name over the X's, so this has to be a writable array and holds
    // the real path afterwards.
    char pattern[] = "/tmp/socket_console_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base_ = pattern;
    // Only the parent exists at this point; opening the console has to make the run directory
    // itself.
    options_.dir.path = base_ + "/run";
    options_.program = "TESTDOOR";
    options_.node = 3;
  }
  void TearDown() override {
    // Viewers go first, then the console, and the directory last, so the console still finds its
    // socket's directory when it closes.
    viewers_.clear();
    machine().AttachConsole(nullptr);
    std::filesystem::remove_all(base_);
  }
  void Open() {
    std::string problem;
    auto console = OpenSocketConsole(machine(), options_, problem);
    ASSERT_TRUE(console) << problem;
    machine().AttachConsole(std::move(console));
  }
  ConsoleFrontEnd& console() { return *machine().console(); }
  Screen& screen() { return machine().bios().screen(); }
  // Lists the directory anew on each call, so a socket renamed after a state change is found under
  // its present node. With no socket, at() throws and ends the test.
  DoorSocket Door() {
    auto doors = ListDoorSockets(options_.dir.path);
    EXPECT_EQ(doors.size(), 1u);
    return doors.at(0);
  }
  TestViewer& Connect(cp::Mode mode) {
    std::string problem;
    auto connection = OpenDoorConnection(Door(), geteuid(), mode, problem);
    EXPECT_TRUE(connection) << problem;
    // Each viewer is held by pointer, so the references tests keep stay valid when a later Connect
    // makes the vector grow.
    viewers_.push_back(std::make_unique<TestViewer>());
    viewers_.back()->connection = std::move(*connection);
    Pump();
    return *viewers_.back();
  }
  // The door's idle passes, then every viewer reads.
  void Pump() {
    // An exchange takes several turns: what a viewer sends is seen by a later idle call, and the
    // answer is there only for a read after that.
    for (int i = 0; i < 6; ++i) {
      machine().Idle();
      for (auto& v : viewers_)
        v->Read();
    }
  }
  // The machine's screen in the viewers' form, cells and cursor, as the expected value for their
  // images.
  cp::ScreenImage Current() {
    cp::ScreenImage image;
    for (int r = 0; r < cp::kRows; ++r) {
      for (int c = 0; c < cp::kCols; ++c) {
        image.cells[r][c] = {screen().cells[r][c].ch, screen().cells[r][c].attr};
      }
    }
    image.cursor_row = screen().cursor_row;
    image.cursor_col = screen().cursor_col;
    return image;
  }
  void Scribble(std::mt19937& random, int cells) {
    for (int i = 0; i < cells; ++i) {
      // The language does not fix whether row, column or cell is drawn from the generator first,
      // so a seed may give different screens in different builds. Tests therefore compare with
      // Current() and not with stored contents.
      screen().Put(static_cast<int>(random() % 25), static_cast<int>(random() % 80),
                   Cell{static_cast<uint8_t>(random()), static_cast<uint8_t>(random())});
    }
    screen().SetCursor(static_cast<int>(random() % 25), static_cast<int>(random() % 80));
  }

  std::string base_;
  SocketConsoleOptions options_;
  std::vector<std::unique_ptr<TestViewer>> viewers_;
};

TEST_F(SocketConsoleTest, AViewerSeesTheScreenItsChangesAndTheBeeps) {
  Open();
  // Drawn before anybody connects, so it can reach the viewer only in the whole screen sent at the
  // start.
  screen().Put(0, 0, Cell{'H', 0x1E});
  TestViewer& viewer = Connect(cp::Mode::kAttach);
  EXPECT_EQ(viewer.connection.hello.program, "TESTDOOR");
  EXPECT_EQ(viewer.connection.hello.node, 3);
  EXPECT_EQ(viewer.connection.hello.pid, static_cast<uint32_t>(getpid()));
  ASSERT_TRUE(viewer.has_screen);
  EXPECT_EQ(viewer.image, Current());
  ASSERT_FALSE(viewer.states.empty());
  EXPECT_EQ(viewer.states.back().viewers, 1);
  std::mt19937 random(7);
  // Round 0 writes no cells and only moves the cursor, so a cursor change alone must get across
  // too; round 19 writes 190.
  for (int round = 0; round < 20; ++round) {
    Scribble(random, round * 10);
    Pump();
    ASSERT_EQ(viewer.image, Current()) << "round " << round;
  }
  console().Beep();
  console().Beep();
  Pump();
  EXPECT_EQ(viewer.beeps, 2);
  EXPECT_TRUE(console().SomebodyHears());
  EXPECT_TRUE(console().IsHeadless());  // start-up messages still go to stderr
}

TEST_F(SocketConsoleTest, AttachedKeysAreDecodedReadOnlyAndQueryKeysIgnored) {
  Open();
  TestViewer& attached = Connect(cp::Mode::kAttach);
  TestViewer& read_only = Connect(cp::Mode::kReadOnly);
  TestViewer& query = Connect(cp::Mode::kQuery);
  // Both forms of key message are tried from viewers that may not type; neither "r" nor "q" may
  // appear in the list below.
  read_only.Send(cp::Input{"r"});
  query.Send(cp::Key{"q"});
  attached.Send(cp::Input{"\x1b[21~ a"});            // F10, SPACE, a
  // The length is given because a PC key begins with a zero byte, which would end a plain C
  // string.
  attached.Send(cp::Key{std::string("\0\x3E", 2)});  // F4 as a PC key
  Pump();
  Keyboard& keyboard = machine().bios().keyboard();
  std::vector<std::string> keys;
  while (!keyboard.Empty())
    keys.push_back(keyboard.Pop());
  EXPECT_EQ(keys, (std::vector<std::string>{std::string("\0\x44", 2), " ", "a",
                                            std::string("\0\x3E", 2)}));
  EXPECT_FALSE(query.has_screen);
  EXPECT_TRUE(read_only.has_screen);
  // A lone Esc is decided by its deadline on the machine clock, which the
  // idle call waits for.
  attached.Send(cp::Input{"\x1b"});
  const int64_t sent = clock().Now();
  Pump();
  EXPECT_EQ(keyboard.Pop(), "\x1b");
  EXPECT_GE(clock().Now(), sent + KeyDecoder::kEscapeTimeout);
  // Query viewers are not counted as listeners.
  EXPECT_EQ(read_only.states.back().viewers, 2);
}

TEST_F(SocketConsoleTest, ViewersAttachedAtDifferentTimesConverge) {
  Open();
  std::mt19937 random(11);
  TestViewer& early = Connect(cp::Mode::kAttach);
  Scribble(random, 300);
  Pump();
  // Joins after 300 writes it never saw, so its image must start from a whole screen before the
  // shared changes apply.
  TestViewer& late = Connect(cp::Mode::kReadOnly);
  for (int round = 0; round < 10; ++round) {
    Scribble(random, 50);
    Pump();
  }
  EXPECT_EQ(early.image, Current());
  EXPECT_EQ(late.image, Current());
}

TEST_F(SocketConsoleTest, ASlowViewerCostsAWholeScreenNotAQueue) {
  options_.max_pending = 8192;
  Open();
  TestViewer& slow = Connect(cp::Mode::kReadOnly);
  TestViewer& quick = Connect(cp::Mode::kAttach);
  // The slow one stops reading while the screen changes a great deal.
  std::mt19937 random(5);
  const size_t before = slow.bytes;
  for (int round = 0; round < 3000; ++round) {
    Scribble(random, 400);
    // Not Pump, which would read for the slow viewer as well.
    machine().Idle();
    quick.Read();
  }
  EXPECT_EQ(quick.image, Current());
  // Each pass drains some of the backlog and lets the door send more; the limit keeps a viewer
  // that never catches up from hanging the test.
  for (int i = 0; i < 200 && slow.image != Current(); ++i)
    Pump();
  EXPECT_EQ(slow.image, Current());
  // What it got is what the socket buffered plus the bounded queue, far
  // less than every change.
  EXPECT_LT(slow.bytes - before, size_t{3000} * 400);
  EXPECT_FALSE(slow.closed);
}

TEST_F(SocketConsoleTest, GarbageOrAHangUpEndsThatViewerOnly) {
  Open();
  TestViewer& good = Connect(cp::Mode::kAttach);
  TestViewer& bad = Connect(cp::Mode::kAttach);
  TestViewer& gone = Connect(cp::Mode::kAttach);
  const std::string junk("\xFF\xFF\xFF\xFF garbage", 12);
  ASSERT_EQ(write(bad.connection.fd.get(), junk.data(), junk.size()),
            static_cast<ssize_t>(junk.size()));
  // With its descriptor gone, the viewer is marked closed by hand so that Pump does not read from
  // it.
  gone.connection.fd.Reset();
  gone.closed = true;
  Pump();
  EXPECT_TRUE(bad.closed);
  screen().Put(5, 5, Cell{'Z', 0x07});
  Pump();
  EXPECT_FALSE(good.closed);
  EXPECT_EQ(good.image, Current());
  // Down from three: the count given to the remaining viewer must drop for both the garbage and
  // the hang-up.
  EXPECT_EQ(good.states.back().viewers, 1);
}

TEST_F(SocketConsoleTest, AnotherVersionIsRefused) {
  Open();
  std::string problem;
  auto connection = OpenDoorConnection(Door(), geteuid(), cp::Mode::kAttach, problem);
  ASSERT_TRUE(connection);
  // A second hello in a version this door does not speak is ignored; a
  // first one is refused.
  viewers_.push_back(std::make_unique<TestViewer>());
  TestViewer& viewer = *viewers_.back();
  viewer.connection = std::move(*connection);
  Pump();
  EXPECT_TRUE(viewer.has_screen);

  // Connected by hand, because OpenDoorConnection takes no version and this hello must carry 99.
  UniqueFd raw(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, Door().path.c_str());
  ASSERT_EQ(connect(raw.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_TRUE(SendMessage(raw.get(), cp::ViewerHello{99, cp::Mode::kAttach}));
  viewers_.push_back(std::make_unique<TestViewer>());
  TestViewer& other = *viewers_.back();
  other.connection.fd = std::move(raw);
  // A blocking read would stop the only thread, and the door could then never answer.
  fcntl(other.connection.fd.get(), F_SETFL, O_NONBLOCK);
  Pump();
  ASSERT_EQ(other.refusals.size(), 1u);
  EXPECT_NE(other.refusals[0].reason.find("version 1"), std::string::npos);
  EXPECT_FALSE(other.has_screen);
  EXPECT_TRUE(other.closed);
}

TEST_F(SocketConsoleTest, StateGoesOutAndTheNodeNamesTheSocket) {
  // With no node in the options, the socket starts as node 1 and moves to node 7 once the state
  // names it.
  options_.node.reset();
  Open();
  EXPECT_EQ(Door().node, 1);
  TestViewer& viewer = Connect(cp::Mode::kMonitor);
  ConsoleState state;
  state.program = "BELLHOP";
  state.node = 7;
  state.caller = "JOHN DOE";
  state.bbs_kind = "PCB14";
  state.minutes_left = 42;
  state.activity = ConsoleActivity::kRinging;
  state.reason = "help me";
  console().SetState(state);
  Pump();
  ASSERT_FALSE(viewer.states.empty());
  const cp::DoorStatus& got = viewer.states.back();
  EXPECT_EQ(got.activity, cp::Activity::kRinging);
  EXPECT_EQ(got.node, 7);
  EXPECT_EQ(got.caller, "JOHN DOE");
  EXPECT_EQ(got.reason, "help me");
  EXPECT_EQ(got.minutes_left, 42);
  EXPECT_EQ(got.program, "BELLHOP");
  EXPECT_EQ(Door().node, 7);
  EXPECT_FALSE(viewer.has_screen);  // a monitor gets no screen
  const size_t count = viewer.states.size();
  console().SetState(state);  // the same again: nothing sent
  Pump();
  EXPECT_EQ(viewer.states.size(), count);
}

TEST_F(SocketConsoleTest, PorticoNodeOverridesTheDropFile) {
  Open();
  ConsoleState state;
  state.node = 9;
  console().SetState(state);
  EXPECT_EQ(Door().node, 3);
}

TEST_F(SocketConsoleTest, TheEndIsSentAndTheSocketRemoved) {
  Open();
  TestViewer& viewer = Connect(cp::Mode::kAttach);
  // Kept now, since Door() can find nothing once the socket is removed.
  const std::string path = Door().path;
  // No idle call follows, so detaching the console must itself send this cell before the end.
  screen().Put(24, 0, Cell{'E', 0x07});  // drawn after the last wait
  machine().AttachConsole(nullptr);
  for (int i = 0; i < 10 && !viewer.closed; ++i)
    viewer.Read();
  EXPECT_TRUE(viewer.closed);
  ASSERT_FALSE(viewer.states.empty());
  EXPECT_EQ(viewer.states.back().activity, cp::Activity::kEnded);
  EXPECT_EQ(viewer.image, Current());
  EXPECT_NE(access(path.c_str(), F_OK), 0);
}

TEST_F(SocketConsoleTest, ARefusedDirectoryIsNamed) {
  std::filesystem::create_directories(options_.dir.path);
  // Open to every user, 0777, which the console must refuse, naming the directory in its message.
  std::filesystem::permissions(options_.dir.path, std::filesystem::perms::all);
  std::string problem;
  EXPECT_FALSE(OpenSocketConsole(machine(), options_, problem));
  EXPECT_NE(problem.find(options_.dir.path), std::string::npos) << problem;
}

TEST(SocketConsoleEnvironment, NodeMustBeANumber) {
  // An empty value and a bad one both leave no node, so ok tells them apart: "" gives options
  // without a node, "x1" gives no options and a message.
  struct Case {
    const char* value;
    std::optional<int> node;
    bool ok;
  };
  const Case cases[] = {{"12", 12, true},
                        {"0", 0, true},
                        {"", std::nullopt, true},
                        {"x1", std::nullopt, false},
                        {"70000", std::nullopt, false},
                        {"-1", std::nullopt, false}};
  for (const Case& c : cases) {
    setenv("PORTICO_NODE", c.value, 1);
    std::string problem;
    auto options = SocketConsoleFromEnvironment(problem);
    EXPECT_EQ(options.has_value(), c.ok) << c.value;
    if (options) {
      EXPECT_EQ(options->node, c.node) << c.value;
    } else {
      EXPECT_NE(problem.find("PORTICO_NODE"), std::string::npos) << problem;
    }
  }
  // The environment belongs to the whole process, so later tests would otherwise see the last
  // value, "-1".
  unsetenv("PORTICO_NODE");
}

}  // namespace
}  // namespace platform
