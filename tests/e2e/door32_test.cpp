// The real BELLHOP as a modern BBS runs it: the caller's connection handed
// over as a descriptor named in DOOR32.SYS (or on stdio), and the page bell
// of drop files without one from PORTICO_PAGE_BELL. Each run is a copy of a
// sample installation in a temporary directory; the test is the BBS (it
// starts the door with the connection under the handle's number) and the
// caller (the other end, read through a terminal emulator). Every wait is a
// poll on a descriptor with a bounded timeout.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/installation.h"
#include "tests/support/pty.h"
#include "tests/support/vterm_screen.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing_support::VtermScreen;

constexpr int kWaitMs = 15000;

using testing_support::ReadFile;
using testing_support::WriteFile;

// A file's lines (CR LF) with some replaced, 1-based.
std::string EditLines(const std::string& bytes,
                      const std::vector<std::pair<int, std::string>>& edits) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    const size_t end = bytes.find("\r\n", start);
    lines.push_back(bytes.substr(start, end - start));
    start = end == std::string::npos ? bytes.size() : end + 2;
  }
  for (const auto& [line, text] : edits)
    lines.at(line - 1) = text;
  std::string out;
  for (const std::string& line : lines)
    out += line + "\r\n";
  return out;
}

using testing_support::Installation;

// Changes lines of an installation's file.
void Edit(const Installation& installation, const std::string& relative,
          const std::vector<std::pair<int, std::string>>& edits) {
  installation.Write(relative, EditLines(installation.Read(relative), edits));
}

// The two ends of the caller's connection: the caller's, and the one the
// BBS hands to the door. A socket pair, or a TCP connection over loopback
// as a telnet server accepts it.
struct Connection {
  int caller = -1;
  int door = -1;
};

Connection SocketPair() {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return {};
  return {ends[0], ends[1]};
}

Connection Tcp() {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  Connection c;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      listen(listener, 1) == 0 &&
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    c.caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(c.caller, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      c.door = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
  }
  close(listener);
  return c;
}

// The telnet commands in what the door sent, and the data without them.
struct TelnetSplit {
  std::string data;
  std::string commands;
};
TelnetSplit SplitTelnet(std::string_view wire) {
  TelnetSplit split;
  for (size_t i = 0; i < wire.size(); ++i) {
    const auto byte = static_cast<unsigned char>(wire[i]);
    if (byte != 0xFF || i + 1 >= wire.size()) {
      split.data += wire[i];
      continue;
    }
    const auto command = static_cast<unsigned char>(wire[i + 1]);
    if (command == 0xFF) {
      split.data += wire[i];
      ++i;
    } else if (command >= 0xFB && command <= 0xFE && i + 2 < wire.size()) {
      split.commands += wire.substr(i, 3);
      i += 2;
    } else {
      split.commands += wire.substr(i, 2);
      ++i;
    }
  }
  return split;
}

struct DoorRun {
  std::vector<std::string> args = {};
  std::vector<std::pair<std::string, std::string>> env = {};
  // The descriptor number the door's end of the connection gets, and
  // whether it is the door's standard input and output instead.
  int handle = -1;
  bool on_stdio = false;
  // A file opened as descriptor `handle` in place of the connection.
  std::string file_as_handle = "";
  // The door's controlling terminal (a pty slave), where its console is
  // drawn unless that is the caller's line; -1 for none.
  int terminal = -1;
  // The master side of that terminal, read while the door runs.
  int console = -1;
};

// The door started as the BBS starts it, and the caller at the other end.
// The console's terminal is drained too, so that the door never waits on a
// full terminal.
class Door {
 public:
  Door(const Installation& installation, const DoorRun& run, Connection connection)
      : caller_(connection.caller), child_(Options(installation, run, connection)) {
    if (connection.door >= 0) close(connection.door);
    if (file_ >= 0) close(file_);
    if (caller_ >= 0)
      child_.Watch(caller_, [this](std::string_view bytes) { wire_.append(bytes); });
    if (run.console >= 0) {
      child_.Watch(run.console, [this](std::string_view bytes) { console_bytes_.append(bytes); });
    }
    child_.Watch(child_.errors(), [this](std::string_view bytes) { stderr_text_.append(bytes); });
  }
  ~Door() {
    if (caller_ >= 0) close(caller_);
  }
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  bool started() const { return child_.pid() > 0; }

  // What the caller typed.
  void Type(std::string_view bytes) {
    ASSERT_EQ(write(caller_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Reads what the door sends until `text` shows in its data (telnet
  // commands left out), the line closes, or the time is up.
  bool WaitFor(std::string_view text, int timeout_ms = kWaitMs) {
    size_t at = std::string::npos;
    child_.WaitUntil(
        [&] {
          at = SplitTelnet(wire_).data.find(text, searched_);
          return at != std::string::npos || LineClosed();
        },
        timeout_ms);
    if (at == std::string::npos) return false;
    searched_ = at + text.size();
    return true;
  }
  // Reads until the door closes the caller's line.
  bool WaitForHangUp(int timeout_ms = kWaitMs) {
    return child_.WaitUntil([&] { return LineClosed(); }, timeout_ms);
  }
  // Waits for the door to end: its stderr closes and it is reaped.
  std::optional<int> Finish(int timeout_ms = kWaitMs) {
    if (!child_.WaitUntil([&] { return child_.AtEnd(child_.errors()) && child_.status(); },
                          timeout_ms))
      return std::nullopt;
    return child_.exit_code();
  }

  const std::string& wire() const { return wire_; }
  // What the door drew on its console's terminal.
  const std::string& console_bytes() const { return console_bytes_; }
  std::string data() const { return SplitTelnet(wire_).data; }
  const std::string& stderr_text() const { return stderr_text_; }
  // What the caller's terminal shows.
  void Show(VtermScreen& screen) const { screen.Feed(data()); }

 private:
  testing_support::ChildProcess::Options Options(const Installation& installation,
                                                 const DoorRun& run, const Connection& connection) {
    testing_support::ChildProcess::Options options;
    options.binary = BELLHOP_BINARY;
    options.args = {"bellhop"};
    options.args.insert(options.args.end(), run.args.begin(), run.args.end());
    options.env = testing_support::InheritedEnvironment();
    std::erase_if(options.env,
                  [](const auto& entry) { return entry.first.starts_with("PORTICO_"); });
    // A run directory of this installation alone (the door's user makes it).
    options.env["PORTICO_RUN_DIR"] = (installation.dir() / "run").string();
    for (const auto& [name, value] : run.env)
      options.env[name] = value;
    options.dir = installation.dir().string();
    options.terminal = run.terminal;
    if (run.on_stdio) options.stdio = connection.door;
    options.out = run.on_stdio ? testing_support::ChildProcess::Output::kStdio
                               : testing_support::ChildProcess::Output::kInherit;
    options.err = testing_support::ChildProcess::Output::kPipe;
    // What the door finds at its handle: the connection, a file, or nothing.
    options.handed_at = run.handle;
    if (!run.file_as_handle.empty()) {
      file_ = open((installation.dir() / run.file_as_handle).c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (run.handle >= 0) options.handed = file_ >= 0 ? file_ : connection.door;
    // The door runs as whoever runs the test, root too: the default COM1
    // line opens its serial device only when a drop file names COM1, so
    // the test never touches the machine's port, and the binary is
    // reached wherever the checkout lives.
    return options;
  }
  bool LineClosed() const { return caller_ >= 0 && child_.AtEnd(caller_); }

  int caller_ = -1;
  int file_ = -1;  // opened as the handle
  std::string console_bytes_;
  std::string wire_;
  size_t searched_ = 0;
  std::string stderr_text_;
  // Last: started once everything above is in place, gone before it.
  testing_support::ChildProcess child_;
};

// The row of the screen that shows `text`, or -1.
int RowWith(const VtermScreen& screen, std::string_view text) {
  for (int row = 0; row < screen.rows(); ++row) {
    if (screen.RowText(row).find(text) != std::string::npos) return row;
  }
  return -1;
}

// The caller asks to page the sysop and gives a reason; `reply` goes first
// (a telnet client's answers to the door's offers, say).
void AskForAPage(Door& door, const std::string& sysop, std::string_view reply = "",
                 std::string_view line_end = "\r") {
  ASSERT_TRUE(door.WaitFor("Do you wish to page " + sysop + "? ")) << door.data();
  door.Type(std::string(reply) + "Y" + std::string(line_end));
  ASSERT_TRUE(door.WaitFor("What is your reason for paging " + sysop + "? ")) << door.data();
  door.Type("Help with the file areas" + std::string(line_end));
}

const std::vector<std::pair<std::string, std::string>> kHeadless = {{"PORTICO_COM2", "none"},
                                                                    {"PORTICO_CONSOLE", "none"}};

std::vector<std::pair<std::string, std::string>> With(
    std::vector<std::pair<std::string, std::string>> more) {
  std::vector<std::pair<std::string, std::string>> env = kHeadless;
  env.insert(env.end(), more.begin(), more.end());
  return env;
}

TEST(Door32Run, ATelnetCallerOnTheHandedOverSocketGetsTheWholePageDialogue) {
  const struct {
    const char* what;
    int handle;
    Connection (*connect)();
  } cases[] = {
      {"handle 8, as in the sample installation", 8, SocketPair},
      {"a TCP connection under a handle of several hundreds", 437, Tcp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Installation installation("door32");
    const std::string drop_file =
        EditLines(installation.Read("node2/door32.sys"), {{2, std::to_string(c.handle)}});
    WriteFile(installation.dir() / "node2/door32.sys", drop_file);
    Connection connection = c.connect();
    ASSERT_GE(connection.door, 0);
    // No PORTICO_COM1: the handle in the drop file is the caller's line.
    Door door(installation, {.args = {"REMOTE.CFG"}, .env = kHeadless, .handle = c.handle},
              connection);
    ASSERT_TRUE(door.started());

    // The door speaks telnet on the socket: its offers come first, and the
    // client's answers and its CR NUL line ends never reach the dialogue.
    AskForAPage(door, "Priya", "\xFF\xFD\x01\xFF\xFD\x03", std::string_view("\r\0", 2));
    ASSERT_TRUE(door.WaitFor("Delphine Okoro would like to talk to you")) << door.data();
    ASSERT_TRUE(door.WaitFor("Sorry, the sysop isn't around right now!")) << door.data();
    EXPECT_TRUE(door.WaitForHangUp());
    EXPECT_EQ(door.Finish(), 0);
    EXPECT_EQ(door.stderr_text(), "");
    EXPECT_EQ(door.wire().substr(0, 6), "\xFF\xFB\x01\xFF\xFB\x03");

    // Tall enough that nothing of the run scrolls away.
    VtermScreen screen(200, 80, VtermScreen::Charset::kCp437);
    door.Show(screen);
    const int reason = RowWith(screen, "What is your reason for paging Priya? ");
    ASSERT_GE(reason, 0) << screen.Dump();
    // In colour: the question in yellow, the caller's answer after it in
    // light cyan, the time left in light red.
    const std::string row = screen.RowText(reason);
    const int question = static_cast<int>(row.find("What is"));
    const int answer = static_cast<int>(row.find("Help with"));
    ASSERT_GE(answer, 0) << screen.Dump();
    EXPECT_EQ(screen.At(reason, question).pc_fg, 14);
    EXPECT_EQ(screen.At(reason, answer).pc_fg, 11);
    EXPECT_EQ(screen.At(reason, static_cast<int>(row.find('(')) + 1).pc_fg, 12);
    // The NoChat screen in its graphics form, CP437 box lines in colour.
    EXPECT_NE(door.data().find("\xC9\xCD\xCD\x1b[0;1;37;44m[ NO ANSWER ]"), std::string::npos);

    // DOOR32.SYS is not written back; the activity log has the call.
    EXPECT_EQ(installation.Read("node2/door32.sys"), drop_file);
    const std::string log = installation.Read("BELLHOP.LOG");
    EXPECT_NE(log.find("Delphine Okoro Entered Bellhop Door"), std::string::npos) << log;
    EXPECT_NE(log.find("Reason for Page: Help with the file areas"), std::string::npos) << log;
  }
}

TEST(Door32Run, EmulationZeroGivesPlainText) {
  Installation installation("door32");
  Edit(installation, "node2/door32.sys", {{10, "0"}});
  Door door(installation, {.args = {"REMOTE.CFG"}, .env = kHeadless, .handle = 8}, SocketPair());
  ASSERT_TRUE(door.started());
  AskForAPage(door, "Priya");
  EXPECT_TRUE(door.WaitForHangUp());
  EXPECT_EQ(door.Finish(), 0);
  const std::string data = door.data();
  EXPECT_NE(data.find("Sorry, the sysop isn't around right now!"), std::string::npos) << data;
  EXPECT_EQ(data.find('\x1b'), std::string::npos) << data;  // not one escape sequence
  EXPECT_NE(data.find("+--[ NO ANSWER ]"), std::string::npos) << data;
}

TEST(Door32Run, AHandleThatIsNoConnectionEndsStartUpWithItsMessage) {
  const struct {
    const char* what;
    const char* file;  // opened as descriptor 8; null: 8 is not open
    const char* message;
  } cases[] = {
      {"nothing behind it", nullptr,
       "Drop file ( node2/door32.sys ) line 2: handle 8 is not an open descriptor!\n"},
      {"a file behind it", "BELLHOP.CFG",
       "Drop file ( node2/door32.sys ) line 2: handle 8 is a regular file, neither a socket nor a "
       "terminal!\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Installation installation("door32");
    const std::string drop_file = installation.Read("node2/door32.sys");
    const std::string config = installation.Read("BELLHOP.CFG");
    DoorRun run{.args = {"REMOTE.CFG"}, .env = kHeadless, .handle = 8};
    if (c.file != nullptr) run.file_as_handle = c.file;
    Door door(installation, run, Connection{});
    ASSERT_TRUE(door.started());
    EXPECT_EQ(door.Finish(), 0);
    EXPECT_EQ(door.stderr_text(), c.message);
    EXPECT_EQ(installation.Read("node2/door32.sys"), drop_file);
    EXPECT_FALSE(fs::exists(installation.dir() / "BELLHOP.LOG"));
    EXPECT_EQ(installation.Read("BELLHOP.CFG"), config);
  }
}

// Hosts that run their doors on stdio. Most write a placeholder handle
// (Mystic and ENiGMA on Linux, Synchronet's standard I/O): PORTICO_COM1
// names the line instead, and the host does the telnet. Some name standard
// input or output as the handle: the door reads 0 and writes 1, speaks
// telnet as the comm type says, and here shows a UTF-8 caller its box lines.
TEST(Door32Run, StdioHostsServeTheCallerOnStdio) {
  const struct {
    const char* what;
    const char* handle;  // line 2 of DOOR32.SYS
    std::vector<std::pair<std::string, std::string>> env;
    bool door_speaks_telnet;
  } cases[] = {
      {"a placeholder handle", "1", With({{"PORTICO_COM1", "stdio"}}), false},
      {"standard input as the handle", "0", With({{"PORTICO_CALLER_CHARSET", "utf8"}}), true},
      {"standard output as the handle", "1", With({{"PORTICO_CALLER_CHARSET", "utf8"}}), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Installation installation("door32");
    Edit(installation, "node2/door32.sys", {{2, c.handle}});
    DoorRun run{.args = {"REMOTE.CFG"}, .env = c.env};
    run.on_stdio = true;
    Door door(installation, run, SocketPair());
    ASSERT_TRUE(door.started());
    AskForAPage(door, "Priya");
    ASSERT_TRUE(door.WaitFor("Sorry, the sysop isn't around right now!")) << door.data();
    EXPECT_TRUE(door.WaitForHangUp());
    EXPECT_EQ(door.Finish(), 0);
    EXPECT_EQ(door.stderr_text(), "");
    if (!c.door_speaks_telnet) {
      EXPECT_EQ(door.wire().find('\xFF'), std::string::npos);  // no telnet of its own
      continue;
    }
    EXPECT_EQ(door.wire().substr(0, 6), "\xFF\xFB\x01\xFF\xFB\x03");
    const std::string data = door.data();
    EXPECT_NE(data.find("\xE2\x95\x94\xE2\x95\x90\xE2\x95\x90"), std::string::npos) << data;
    EXPECT_EQ(data.find("\xC9\xCD"), std::string::npos);
  }
}

TEST(Door32Run, ABadCallerCharsetIsRefusedNamingTheVariable) {
  Installation installation("door32");
  DoorRun run{
      .args = {"REMOTE.CFG"}, .env = With({{"PORTICO_CALLER_CHARSET", "latin1"}}), .handle = 8};
  Door door(installation, run, SocketPair());
  ASSERT_TRUE(door.started());
  EXPECT_EQ(door.Finish(), 0);
  EXPECT_NE(door.stderr_text().find("PORTICO_CALLER_CHARSET: bad value \"latin1\""),
            std::string::npos)
      << door.stderr_text();
  EXPECT_FALSE(fs::exists(installation.dir() / "BELLHOP.LOG"));
}

// A start-up failure under a stdio host: the caller reads the message on
// the line, the sysop finds it in Bellhop.ERR, and the door ends only after
// a pause, so the host's menu does not wipe it at once. (The pause is real
// time here: this test takes three seconds.)
TEST(Door32Run, AStartUpFailureOnAStdioLineIsToldToTheCallerAndKept) {
  Installation installation("door32");
  Edit(installation, "REMOTE.CFG", {{1, "node2/missing.sys"}});
  DoorRun run{.args = {"REMOTE.CFG"}, .env = With({{"PORTICO_COM1", "stdio"}})};
  run.on_stdio = true;
  const auto start = Clock::now();
  Door door(installation, run, SocketPair());
  ASSERT_TRUE(door.started());
  const std::string message = "Could not find ( node2/missing.sys )!";
  ASSERT_TRUE(door.WaitFor(message + "\r\n")) << door.data();
  EXPECT_TRUE(door.WaitForHangUp());
  EXPECT_EQ(door.Finish(), 0);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(2900));
  EXPECT_EQ(door.stderr_text(), message + "\n");
  const std::string record = installation.Read("Bellhop.ERR");
  EXPECT_TRUE(std::regex_match(
      record, std::regex(R"(Could not find \( node2/missing\.sys \)! on \d\d-\d\d-\d{4} at )"
                         R"(\d\d:\d\d:\d\d\r\n)")))
      << record;
}

TEST(DorInfoRun, PageBellOnMakesADorInfoRunRing) {
  const struct {
    const char* page_bell;  // null: unset
    bool rings;
  } cases[] = {{"on", true}, {"off", false}, {nullptr, true}, {"auto", true}};
  // Unset is `auto`: the console's terminal hears the page, so it rings.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page_bell ? c.page_bell : "(unset)");
    Installation installation("dorinfo");
    // The sysop's console on a terminal of the test's, to hear it ring.
    testing_support::Pty console;
    std::vector<std::pair<std::string, std::string>> env = {
        {"PORTICO_COM1", "fd:8"},
        {"PORTICO_COM2", "none"},
        {"PORTICO_CONSOLE", "tty"},
        {"TERM", "xterm"},
        {"PORTICO_DRIVES", "C=" + installation.dir().string()}};
    if (c.page_bell != nullptr) env.emplace_back("PORTICO_PAGE_BELL", c.page_bell);
    Door door(installation,
              {.args = {"REMOTE.CFG"},
               .env = env,
               .handle = 8,
               .terminal = console.slave(),
               .console = console.master()},
              SocketPair());
    ASSERT_TRUE(door.started());
    AskForAPage(door, "Lionel");
    if (c.rings) {
      // The console rings once a second and the caller sees a dot for each
      // ring; SPACE from the caller stops the ringing.
      ASSERT_TRUE(door.WaitFor("Paging Sysop (Press SPACE to abort) .")) << door.data();
      ASSERT_TRUE(door.WaitFor(".")) << door.data();
      door.Type(" ");
    } else {
      ASSERT_TRUE(door.WaitFor("Sorry, the sysop isn't around right now!")) << door.data();
    }
    EXPECT_TRUE(door.WaitForHangUp());
    EXPECT_EQ(door.Finish(), 0);
    EXPECT_EQ(door.stderr_text(), "");
    EXPECT_EQ(door.data().find("Paging Sysop") != std::string::npos, c.rings) << door.data();
    VtermScreen sysop(25, 80);
    sysop.Feed(door.console_bytes());
    if (c.rings) {
      EXPECT_GE(sysop.bells(), 1);
    } else {
      EXPECT_EQ(sysop.bells(), 0);
    }
  }
}

// A serial caller whose line is the door's own terminal (a BBS on a getty,
// say): the console must not be drawn on the caller's screen, and the line
// keeps the modes it set.
TEST(Door32Run, ASerialLineThatIsTheDoorsTerminalKeepsTheConsoleOffIt) {
  Installation installation("door32");
  Edit(installation, "node2/door32.sys", {{1, "1"}, {3, "19200"}});
  testing_support::Pty line;
  const termios before = line.SlaveModes();
  // PORTICO_CONSOLE unset: the console goes to the controlling terminal,
  // which here is the caller's line, until the drop file says so.
  Door door(installation,
            {.args = {"REMOTE.CFG"},
             .env = {{"PORTICO_COM2", "none"}, {"TERM", "xterm"}},
             .handle = 8,
             .terminal = line.slave()},
            Connection{dup(line.master()), fcntl(line.slave(), F_DUPFD_CLOEXEC, 10)});
  ASSERT_TRUE(door.started());
  ASSERT_TRUE(door.WaitFor("Do you wish to page Priya? ")) << door.data();
  // The line is raw while the door runs: no echo, no line editing.
  const termios during = line.SlaveModes();
  EXPECT_EQ(during.c_lflag & (ECHO | ICANON), 0u);
  door.Type("Y\r");
  ASSERT_TRUE(door.WaitFor("What is your reason for paging Priya? ")) << door.data();
  door.Type("Help with the file areas\r");
  ASSERT_TRUE(door.WaitFor("Sorry, the sysop isn't around right now!")) << door.data();
  ASSERT_TRUE(door.WaitFor("Bellhop sysop pager")) << door.data();
  EXPECT_EQ(door.Finish(), 0);

  // The console that opened on the terminal before the drop file was read
  // left it again before the door said a word; the caller never saw the
  // status bar.
  const std::string data = door.data();
  const size_t left_at = data.find("\x1b[?1049l");
  ASSERT_NE(left_at, std::string::npos) << testing::PrintToString(data);
  EXPECT_LT(left_at, data.find("Do you wish"));
  EXPECT_EQ(data.find("\x1b[?1049h", left_at), std::string::npos);
  EXPECT_EQ(data.find("Timeleft"), std::string::npos);
  EXPECT_TRUE(testing_support::SameModes(line.SlaveModes(), before));
}

}  // namespace
