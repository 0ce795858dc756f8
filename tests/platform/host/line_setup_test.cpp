/*
 * Checks how the settings for COM1 and COM2 become lines of the emulated machine, from the text of
 * a setting to bytes moving over a pty, a socket pair or TCP. The parser tests compare plain
 * values. The fixture tests fill env_ and defaults_, call Attach, then look at the port's word in
 * BIOS memory, the attached line and the error text. Opens of a default device are counted from
 * outside, through inotify and /proc/self/fd, since the moment of opening is what matters there.
 * The last tests use the TCP listener and connector directly.
 */
#include "platform/host/line_setup.h"

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "platform/host/deferred_line.h"
#include "platform/host/stream_line.h"
#include "platform/host/tcp_listener.h"
#include "platform/pc/uart.h"
#include "platform/unique_fd.h"
#include "tests/platform/host/driver_steps.h"
#include "tests/support/files.h"
#include "tests/support/pty.h"
#include "tests/support/test_machine.h"

namespace platform {
namespace {

using Kind = LineSpec::Kind;

TEST(ParseLineSpec, GoodValues) {
  // Naming cp437 in a setting gives the same value as naming no character set, so both are
  // compared with kPlain.
  constexpr LineOptions kPlain{};
  constexpr LineOptions kTelnet{.telnet = true};
  constexpr LineOptions kUtf8{.charset = CallerCharset::kUtf8};
  constexpr LineOptions kTelnetUtf8{.telnet = true, .charset = CallerCharset::kUtf8};
  constexpr LineOptions kTelnetAuto{.telnet = true, .charset = CallerCharset::kAuto};
  struct Case {
    const char* text;
    LineSpec line;
  };
  // Fields that a kind does not use keep -1 or an empty string. The brackets of an IPv6 address
  // are only syntax: listen:[::1]:2323 gives the address ::1 and the port 2323. Options may come
  // in either order.
  for (const Case& c : {
           Case{"", LineSpec{}},
           Case{"none", LineSpec{}},
           Case{"/dev/ttyS0", LineSpec{Kind::kDevice, "/dev/ttyS0", -1, "", "", kPlain}},
           Case{"/dev/pts/3,telnet", LineSpec{Kind::kDevice, "/dev/pts/3", -1, "", "", kTelnet}},
           Case{"fd:3", LineSpec{Kind::kDescriptor, "", 3, "", "", kPlain}},
           Case{"fd:0,telnet", LineSpec{Kind::kDescriptor, "", 0, "", "", kTelnet}},
           Case{"fd:5,telnet,utf8", LineSpec{Kind::kDescriptor, "", 5, "", "", kTelnetUtf8}},
           Case{"fd:5,utf8,telnet", LineSpec{Kind::kDescriptor, "", 5, "", "", kTelnetUtf8}},
           Case{"fd:5,cp437", LineSpec{Kind::kDescriptor, "", 5, "", "", kPlain}},
           Case{"stdio", LineSpec{Kind::kStdio, "", -1, "", "", kPlain}},
           Case{"stdio,utf8", LineSpec{Kind::kStdio, "", -1, "", "", kUtf8}},
           Case{"listen:0.0.0.0:2323", LineSpec{Kind::kListen, "", -1, "0.0.0.0", "2323", kPlain}},
           Case{"listen::23,telnet", LineSpec{Kind::kListen, "", -1, "", "23", kTelnet}},
           Case{"listen:[::1]:2323", LineSpec{Kind::kListen, "", -1, "::1", "2323", kPlain}},
           Case{"listen:localhost:0", LineSpec{Kind::kListen, "", -1, "localhost", "0", kPlain}},
           Case{"listen::23,auto,telnet", LineSpec{Kind::kListen, "", -1, "", "23", kTelnetAuto}},
           Case{"connect:127.0.0.1:2424",
                LineSpec{Kind::kConnect, "", -1, "127.0.0.1", "2424", kPlain}},
           Case{"connect:[::1]:23,telnet,auto",
                LineSpec{Kind::kConnect, "", -1, "::1", "23", kTelnetAuto}},
       }) {
    std::string error;
    const auto line = ParseLineSpec(c.text, &error);
    // This must stop the test on failure, because the next line reads through the optional.
    ASSERT_TRUE(line) << c.text << ": " << error;
    EXPECT_EQ(*line, c.line) << c.text;
  }
}

TEST(ParseLineSpec, BadValuesSayWhatIsWrong) {
  struct Case {
    const char* text;
    const char* error;  // a part of the message
  };
  // Listening and connecting differ in what they accept: an empty address or port 0 is good for
  // listen but refused for connect, which needs a definite peer. Port 65536 is one past the
  // largest 16-bit port. Option names are matched by case, and repeating an option is an error
  // even when both copies agree.
  for (const Case& c : {
           Case{"fd:", "no descriptor"},
           Case{"fd:x", "no descriptor"},
           Case{"fd:-1", "no descriptor"},
           Case{"fd:3x", "no descriptor"},
           Case{"fd:99999999999", "no descriptor"},
           Case{"listen:", "listen:ADDR:PORT"},
           Case{"listen:2323", "listen:ADDR:PORT"},
           Case{"listen:host:", "listen:ADDR:PORT"},
           Case{"listen:host:port", "listen:ADDR:PORT"},
           Case{"listen:host:65536", "listen:ADDR:PORT"},
           Case{"connect:", "connect:ADDR:PORT"},
           Case{"connect::23", "connect:ADDR:PORT"},
           Case{"connect:127.0.0.1:0", "connect:ADDR:PORT"},
           Case{"connect:127.0.0.1", "connect:ADDR:PORT"},
           Case{"/dev/ttyS0,telent", "unknown option \"telent\""},
           Case{"fd:5,UTF8", "unknown option \"UTF8\""},
           Case{"stdio,", "an empty option"},
           Case{"stdio,telnet,,utf8", "an empty option"},
           Case{"fd:5,telnet,telnet", "\"telnet\" given twice"},
           Case{"fd:5,utf8,utf8", "\"utf8\" given twice"},
           Case{"fd:5,utf8,telnet,cp437", "two character sets"},
           Case{"fd:5,auto,utf8", "two character sets"},
           Case{"none,telnet", "options on no line"},
           Case{",telnet", "options on no line"},
           Case{",utf8", "options on no line"},
       }) {
    std::string error;
    EXPECT_FALSE(ParseLineSpec(c.text, &error)) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
  }
}

TEST(ParseCallerCharset, OneCharacterSetOrTheDefault) {
  for (const auto& [text, charset] :
       {std::pair{"", CallerCharset::kCp437}, std::pair{"cp437", CallerCharset::kCp437},
        std::pair{"utf8", CallerCharset::kUtf8}, std::pair{"auto", CallerCharset::kAuto}}) {
    std::string error;
    EXPECT_EQ(ParseCallerCharset(text, &error), charset) << text << ": " << error;
  }
  // The text has to be exactly one name: a list, a trailing comma or an option that belongs to a
  // line is refused, though some of these parts are good in a line setting.
  for (const char* bad : {"telnet", "utf8,auto", "utf-8", "utf8,", "latin1"}) {
    std::string error;
    EXPECT_FALSE(ParseCallerCharset(bad, &error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

// I/O base addresses of COM1 and COM2. The same values are expected in BIOS memory for a port that
// has a line.
constexpr uint16_t kBase[2] = {0x3F8, 0x2F8};

// How many descriptors of this process are open on the device at `path`.
int OpenCount(const std::string& path) {
  // A path that cannot be examined gives -1, so it is not mistaken for a device that nobody has
  // open.
  struct stat device {};
  if (stat(path.c_str(), &device) != 0) return -1;
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    struct stat st {};
    // The device number is compared, not the name, so a descriptor counts whichever path it was
    // opened by. The descriptor of the directory walk itself is no character device and drops out.
    if (stat(entry.path().c_str(), &st) == 0 && S_ISCHR(st.st_mode) &&
        st.st_rdev == device.st_rdev) {
      ++count;
    }
  }
  return count;
}

// Counts every open of the file at `path` by anyone from now on, an open
// that was closed again too.
class OpenWatch {
 public:
  // Nonblocking, so that Opens can empty the queue and return; otherwise the read after the last
  // event would wait for another one.
  explicit OpenWatch(const std::string& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(inotify_add_watch(fd_.get(), path.c_str(), IN_OPEN), 0) << path;
  }
  int Opens() {
    // The records are read in place through an inotify_event pointer, so the buffer needs that
    // type's alignment.
    alignas(inotify_event) char buffer[4096];
    ssize_t n;
    while ((n = read(fd_.get(), buffer, sizeof buffer)) > 0) {
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->mask & IN_OPEN) ++opens_;
        // One read may return several records, and each is its header plus `len` bytes of name, so
        // the step differs from record to record.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    // The total since the watch was made, not since the last call: a second call with no new open
    // returns the same number.
    return opens_;
  }

 private:
  UniqueFd fd_;
  int opens_ = 0;
};

// Fixture whose environment is the map env_, so the real variables of the process have no
// influence. A test may attach again to the same machine; those that check the messages of a later
// round clear err_ first, or old text could satisfy the check.
class LineSetupTest : public testing_support::MachineTest {
 protected:
  bool Attach() {
    return AttachLinesFromEnvironment(
        machine(),
        [this](const char* name) -> const char* {
          // A missing name gives null and a variable set to nothing gives an empty string. The
          // pointer reaches into env_, so it holds only until the map is changed.
          const auto it = env_.find(name);
          return it == env_.end() ? nullptr : it->second.c_str();
        },
        err_, defaults_);
  }
  // The words for the COM ports start at 40:0, two bytes each, so index 1 reads 40:2. A zero means
  // that the port is absent.
  uint16_t BiosWord(int index) {
    return machine().PeekWord(FarPtr{0x40, static_cast<uint16_t>(index * 2)});
  }
  // Idles until COM`index + 1` has received a byte, and reads it.
  std::optional<uint8_t> ReceiveOn(int index) {
    // The number of passes is limited so that a byte that never comes gives nullopt instead of a
    // hang. The status is looked at before idling, so a byte already waiting is returned at once.
    for (int pass = 0; pass < 20; ++pass) {
      if (machine().In(kBase[index] + kUartLineStatus) & kLsrDataReady) {
        return machine().In(kBase[index] + kUartData);
      }
      machine().Idle();
    }
    return std::nullopt;
  }

  std::map<std::string, std::string> env_;
  platform::ErrorLines err_;
  // Never the host's own serial ports.
  DefaultDevices defaults_{{"", ""}};
};

TEST_F(LineSetupTest, DescriptorAndNoPort) {
  int fds[2];
  // Only the far end gets an owner here; fds[0] goes to the line by its number in the setting, and
  // the same number must come back as the line's descriptor.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  UniqueFd peer(fds[1]);
  env_ = {{"PORTICO_COM1", "fd:" + std::to_string(fds[0])}, {"PORTICO_COM2", "none"}};
  ASSERT_TRUE(Attach()) << err_.str();
  EXPECT_EQ(BiosWord(0), 0x3F8);
  EXPECT_EQ(BiosWord(1), 0);
  ASSERT_NE(machine().line(0), nullptr);
  EXPECT_EQ(machine().line(0)->HostDescriptor(), fds[0]);
  EXPECT_EQ(machine().line(1), nullptr);
  EXPECT_EQ(err_.str(), "");
}

TEST_F(LineSetupTest, LineThatCannotBeOpenedLeavesNoBaseAddress) {
  env_ = {{"PORTICO_COM1", "/nonexistent/ttyS0"}, {"PORTICO_COM2", "fd:987654"}};
  // Attach still succeeds: both settings are well formed, and a line that fails to open costs only
  // its own port. A setting that cannot be parsed makes it return false.
  ASSERT_TRUE(Attach());
  EXPECT_EQ(BiosWord(0), 0);
  EXPECT_EQ(BiosWord(1), 0);
  EXPECT_NE(err_.str().find("PORTICO_COM1: /nonexistent/ttyS0"), std::string::npos) << err_.str();
  EXPECT_NE(err_.str().find("PORTICO_COM2: fd:987654"), std::string::npos) << err_.str();
}

TEST_F(LineSetupTest, BadValuesAreReportedByVariableAndNothingIsOpened) {
  struct Case {
    std::map<std::string, std::string> env;
    std::vector<std::string> named;
  };
  // One bad value keeps both ports without a line. In the last case both variables are wrong and
  // both must be named, so reading the settings does not end at the first error.
  for (const Case& c : {
           Case{{{"PORTICO_COM1", "fd:x"}, {"PORTICO_COM2", "none"}}, {"PORTICO_COM1"}},
           Case{{{"PORTICO_COM1", "none"}, {"PORTICO_COM2", "listen:1"}}, {"PORTICO_COM2"}},
           Case{{{"PORTICO_COM1", "none"}, {"PORTICO_COM2", "none"}, {"PORTICO_LINE_SPEED", "x"}},
                {"PORTICO_LINE_SPEED"}},
           Case{{{"PORTICO_COM1", "stdio,tel"}, {"PORTICO_COM2", "fd:"}},
                {"PORTICO_COM1", "PORTICO_COM2"}},
       }) {
    env_ = c.env;
    err_.clear();
    EXPECT_FALSE(Attach());
    for (const std::string& name : c.named)
      EXPECT_NE(err_.str().find(name + ": bad value"), std::string::npos) << err_.str();
    EXPECT_EQ(machine().line(0), nullptr);
    EXPECT_EQ(machine().line(1), nullptr);
  }
}

TEST_F(LineSetupTest, ConnectServesTheCallerTheHostHolds) {
  std::string error;
  // Port 0 lets the kernel pick a free one, which port() then tells.
  auto host = TcpListener::Open("127.0.0.1", "0", &error);
  ASSERT_TRUE(host) << error;
  env_ = {{"PORTICO_COM1", "connect:127.0.0.1:" + std::to_string(host->port()) + ",telnet"},
          {"PORTICO_COM2", "none"}};
  ASSERT_TRUE(Attach()) << err_.str();
  EXPECT_EQ(err_.str(), "");
  // Attach has connected by now though nobody had accepted: the kernel completes the handshake
  // from the backlog, so one thread can play both sides.
  UniqueFd caller = host->Accept(&error);
  ASSERT_TRUE(caller.valid()) << error;
  EXPECT_EQ(BiosWord(0), 0x3F8);
  // The line speaks telnet: its offers come first, and a doubled 255 is one.
  const std::string typed = "\xFF\xFFok";
  ASSERT_EQ(write(caller.get(), typed.data(), typed.size()), 4);
  EXPECT_EQ(ReceiveOn(0), 0xFF);
  EXPECT_EQ(ReceiveOn(0), 'o');
  char offers[6];
  EXPECT_EQ(read(caller.get(), offers, sizeof offers), 6);
  // Each offer is three bytes: FF, then FB for WILL, then the option, 1 for echo and 3 for
  // suppress-go-ahead.
  EXPECT_EQ(std::string(offers, 6), "\xFF\xFB\x01\xFF\xFB\x03");
}

TEST_F(LineSetupTest, ConnectThatFailsSaysSoNamingTheVariable) {
  // A port that was free a moment ago: nobody listens there.
  std::string error;
  auto gone = TcpListener::Open("127.0.0.1", "0", &error);
  ASSERT_TRUE(gone) << error;
  // The number has to be taken before the listener is closed, which is what makes the port refuse
  // callers.
  const std::string port = std::to_string(gone->port());
  gone.reset();
  env_ = {{"PORTICO_COM1", "none"}, {"PORTICO_COM2", "connect:127.0.0.1:" + port}};
  ASSERT_TRUE(Attach());
  EXPECT_EQ(BiosWord(1), 0);
  EXPECT_NE(
      err_.str().find("PORTICO_COM2: 127.0.0.1:" + port + ": Connection refused; COM2 has no line"),
      std::string::npos)
      << err_.str();
  // A name is no numeric address; it is refused before anything is tried.
  env_ = {{"PORTICO_COM1", "connect:localhost:" + port}, {"PORTICO_COM2", "none"}};
  err_.clear();
  ASSERT_TRUE(Attach());
  EXPECT_NE(err_.str().find("PORTICO_COM1: localhost:" + port + ": "), std::string::npos)
      << err_.str();
}

TEST_F(LineSetupTest, LineSpeedEmulation) {
  // The map runs in key order on one machine: the empty value, "emulate", then "off". The last
  // pass therefore also shows that emulation is switched off again after it was on.
  for (const auto& [value, on] :
       std::map<std::string, bool>{{"emulate", true}, {"off", false}, {"", false}}) {
    env_ = {{"PORTICO_COM1", "none"}, {"PORTICO_COM2", "none"}, {"PORTICO_LINE_SPEED", value}};
    ASSERT_TRUE(Attach()) << value;
    EXPECT_EQ(machine().uart(0).emulates_line_speed(), on) << value;
    EXPECT_EQ(machine().uart(1).emulates_line_speed(), on) << value;
  }
}

// A local run: the door never opens its ports. Polling the UARTs, idling and
// the end of the run leave the default devices as they were.
TEST_F(LineSetupTest, DefaultDevicesAreNotOpenedByARunThatDoesNotUseThem) {
  testing_support::Pty ptys[2];
  const termios before[2] = {ptys[0].SlaveModes(), ptys[1].SlaveModes()};
  // Made after the ptys, so opens done while setting those up are not counted.
  OpenWatch watches[2] = {OpenWatch(ptys[0].slave_path()), OpenWatch(ptys[1].slave_path())};
  defaults_ = {{ptys[0].slave_path(), ptys[1].slave_path()}};
  ASSERT_TRUE(Attach());
  EXPECT_EQ(err_.str(), "");
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(BiosWord(i), kBase[i]) << i;
    ASSERT_NE(machine().line(i), nullptr) << i;
    // A line without a host descriptor: the program finds a port, while the device behind it is
    // still closed.
    EXPECT_EQ(machine().line(i)->HostDescriptor(), -1) << i;
  }
  // Something waits on the device; the idle machine must not read it.
  ptys[0].Type("RING\r");
  ASSERT_TRUE(ptys[0].WaitSlaveReadable());
  for (int pass = 0; pass < 20; ++pass) {
    machine().Idle();
    for (const uint16_t base : kBase) {
      // Reads all eight registers of both ports, the data register among them, since a program
      // that looks for a UART may touch each one without meaning to use the line.
      for (uint16_t offset = 0; offset < 8; ++offset)
        machine().In(base + offset);
    }
  }
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(watches[i].Opens(), 0) << i;
    EXPECT_TRUE(testing_support::SameModes(ptys[i].SlaveModes(), before[i])) << i;
  }
  // A null line takes the old one off the port. Letting go of a device that was never opened must
  // not open it just to put its modes back.
  machine().AttachLine(0, nullptr);
  machine().AttachLine(1, nullptr);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(watches[i].Opens(), 0) << i;
    EXPECT_TRUE(testing_support::SameModes(ptys[i].SlaveModes(), before[i])) << i;
  }
}

// DOOR32.SYS hands COM1 a socket: the default device stays closed while the
// door talks through the socket, opens its port and closes it again.
TEST_F(LineSetupTest, DefaultDeviceOfAReplacedLineIsNeverOpened) {
  testing_support::Pty pty;
  const termios before = pty.SlaveModes();
  OpenWatch watch(pty.slave_path());
  defaults_ = {{pty.slave_path(), ""}};
  ASSERT_TRUE(Attach());
  ASSERT_EQ(BiosWord(0), kBase[0]);
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  UniqueFd peer(fds[1]);
  // Takes the place of the line that was waiting on the default device; the one socket serves both
  // directions.
  machine().AttachLine(0, std::make_unique<StreamLine>(fds[0], fds[0], true));

  // The state found at opening is kept, because the closing step needs it to put the port back.
  const SavedPort saved = OpenLikeTheDriver(machine(), kBase[0]);
  machine().Out(kBase[0] + kUartData, 'A');
  // The byte must have gone to the socket when Idle returns, as the read comes straight after it.
  machine().Idle();
  char got = 0;
  ASSERT_EQ(read(peer.get(), &got, 1), 1);
  EXPECT_EQ(got, 'A');
  CloseLikeTheDriver(machine(), kBase[0], saved);
  machine().AttachLine(0, nullptr);

  EXPECT_EQ(watch.Opens(), 0);
  EXPECT_TRUE(testing_support::SameModes(pty.SlaveModes(), before));
}

TEST_F(LineSetupTest, DefaultDeviceOpensWhenTheDriverOpensThePort) {
  testing_support::Pty pty;
  const termios before = pty.SlaveModes();
  // The terminal has to start in line-by-line mode, or the later check that it is raw would prove
  // nothing.
  ASSERT_TRUE(before.c_lflag & ICANON);
  OpenWatch watch(pty.slave_path());
  defaults_ = {{"", pty.slave_path()}};
  ASSERT_TRUE(Attach());
  ASSERT_EQ(BiosWord(1), kBase[1]);
  // Attaching gave the port its address without touching the device, so the single open counted
  // below is due to the driver.
  ASSERT_EQ(watch.Opens(), 0);

  const SavedPort saved = OpenLikeTheDriver(machine(), kBase[1], 12, 0x03);
  EXPECT_EQ(watch.Opens(), 1);
  // One descriptor belongs to the Pty helper and one to the line, so the count falls back to 1
  // when the line is detached.
  EXPECT_EQ(OpenCount(pty.slave_path()), 2);
  EXPECT_GE(machine().line(1)->HostDescriptor(), 0);
  EXPECT_FALSE(pty.SlaveModes().c_lflag & ICANON) << "the line is raw";
  EXPECT_EQ(saved.mcr & (kMcrDtr | kMcrRts), kMcrDtr | kMcrRts);

  // Events run after each byte but the machine idles only once, at the end; by then all four bytes
  // must have gone out, in order.
  for (const char c : std::string("hi\r\n")) {
    machine().Out(kBase[1] + kUartData, static_cast<uint8_t>(c));
    machine().RunEvents();
  }
  machine().Idle();
  // CR LF arrives as it was sent. A terminal still turning LF into CR LF on output would have
  // given "hi\r\r\n".
  EXPECT_EQ(pty.Sync(), "hi\r\n");
  pty.Type("ok\r");
  ASSERT_TRUE(pty.WaitSlaveReadable());
  EXPECT_EQ(ReceiveOn(1), 'o');
  EXPECT_EQ(ReceiveOn(1), 'k');
  // The Enter stays a CR; the usual input mode of a terminal would have turned it into LF.
  EXPECT_EQ(ReceiveOn(1), '\r');

  CloseLikeTheDriver(machine(), kBase[1], saved);
  EXPECT_EQ(machine().In(kBase[1] + kUartModemControl) & (kMcrDtr | kMcrRts), kMcrDtr | kMcrRts)
      << "DTR and RTS as found";
  machine().AttachLine(1, nullptr);
  // Still one open in all: the modes were restored through the descriptor already held, not
  // through a new one.
  EXPECT_EQ(watch.Opens(), 1);
  EXPECT_EQ(OpenCount(pty.slave_path()), 1);
  EXPECT_TRUE(testing_support::SameModes(pty.SlaveModes(), before));
  EXPECT_EQ(err_.str(), "");
}

TEST_F(LineSetupTest, MissingOrUnusableDefaultDeviceHasNoBaseAddress) {
  const std::filesystem::path dir = testing::TempDir();
  const std::string file = dir / "line_setup_plain_file";
  testing_support::WriteFile(file, "not a device");
  // A path that is missing, a directory and a plain file: none is a character device, and all
  // three must be treated alike.
  for (const std::string& path : {std::string("/nonexistent/ttyS0"), dir.string(), file}) {
    defaults_ = {{path, path}};
    err_.clear();
    // A default is only a guess at what the host has, so it fails in silence, where a device named
    // by a variable would be reported.
    ASSERT_TRUE(Attach()) << path;
    EXPECT_EQ(BiosWord(0), 0) << path;
    EXPECT_EQ(BiosWord(1), 0) << path;
    EXPECT_EQ(machine().line(0), nullptr) << path;
    EXPECT_EQ(err_.str(), "") << "a missing default device is no news";
  }
  std::filesystem::remove(file);
}

// A pty whose slave is still locked is there and may be opened by its mode
// bits, yet opening it fails: as a serial port that is busy.
TEST_F(LineSetupTest, DefaultDeviceThatFailsWhenFirstUsedIsALineWithoutCarrier) {
  UniqueFd master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_TRUE(master.valid());
  // This sets the owner and mode of the slave, but without unlockpt an open of it still fails with
  // EIO.
  ASSERT_EQ(grantpt(master.get()), 0);
  const std::string slave = ptsname(master.get());
  defaults_ = {{slave, ""}};
  ASSERT_TRUE(Attach());
  // The port gets its address because the failure cannot be known yet: the device has not been
  // tried.
  ASSERT_EQ(BiosWord(0), kBase[0]);
  EXPECT_EQ(err_.str(), "");

  const SavedPort saved = OpenLikeTheDriver(machine(), kBase[0]);
  // Sending on a line whose device failed must not stall the program; the machine goes on and
  // shows no carrier.
  for (const char c : std::string("hello")) {
    machine().Out(kBase[0] + kUartData, static_cast<uint8_t>(c));
    machine().Idle();
  }
  EXPECT_FALSE(machine().In(kBase[0] + kUartModemStatus) & kMsrDcd);
  CloseLikeTheDriver(machine(), kBase[0], saved);
  OpenLikeTheDriver(machine(), kBase[0]);
  // The whole text is compared, so the second opening of the port must not have repeated the
  // message.
  EXPECT_EQ(err_.str(),
            "PORTICO_COM1: " + slave + ": " + std::strerror(EIO) + "; COM1 has no carrier\n");
  // Zero and not -1: the slave's path is there, and no failed attempt left a descriptor behind.
  EXPECT_EQ(OpenCount(slave), 0);
}

TEST_F(LineSetupTest, DeviceNamedByTheVariableIsOpenedAtStart) {
  testing_support::Pty pty;
  UniqueFd locked(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_TRUE(locked.valid());
  ASSERT_EQ(grantpt(locked.get()), 0);
  const std::string locked_slave = ptsname(locked.get());
  // COM1 names a working device and COM2 one that fails with EIO on opening, so both outcomes come
  // from one Attach.
  env_ = {{"PORTICO_COM1", pty.slave_path()}, {"PORTICO_COM2", locked_slave}};
  // These paths do not exist, so a port that works can only have come from its variable.
  defaults_ = {{"/nonexistent/a", "/nonexistent/b"}};
  ASSERT_TRUE(Attach());
  EXPECT_EQ(BiosWord(0), kBase[0]);
  // The second descriptor is there right after Attach, with no driver having opened the port.
  EXPECT_EQ(OpenCount(pty.slave_path()), 2);
  EXPECT_GE(machine().line(0)->HostDescriptor(), 0);
  EXPECT_FALSE(pty.SlaveModes().c_lflag & ICANON);
  // The failure came before the program could see the port, so the port is left out altogether. A
  // default device failing later can only lose its carrier, as its address has been given out by
  // then.
  EXPECT_EQ(BiosWord(1), 0);
  EXPECT_EQ(err_.str(),
            "PORTICO_COM2: " + locked_slave + ": " + std::strerror(EIO) + "; COM2 has no line\n");
}

// A door run from a login on the serial port: the default device is the
// controlling terminal, held open by the session, and opened at start so
// that the console can tell it is the caller's line.
TEST_F(LineSetupTest, DefaultDeviceThatIsTheControllingTerminalIsOpenedAtStart) {
  testing_support::Pty terminal;
  testing_support::Pty other;
  defaults_ = {{terminal.slave_path(), other.slave_path()}};
  // Taking a controlling terminal needs a new session. A child does this so that the test process
  // keeps its own.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only a session leader may take a controlling terminal, so setsid has to come first.
    if (setsid() < 0 || ioctl(terminal.slave(), TIOCSCTTY, 0) != 0) _exit(10);
    // Results travel as exit codes, since a failed expectation recorded in the child would not
    // reach the parent. _exit also skips the exit handlers and buffered output copied from the
    // parent.
    if (!Attach() || !machine().line(0) || !machine().line(1)) _exit(11);
    if (machine().line(0)->HostDescriptor() < 0) _exit(12);
    // Being a terminal is not enough: COM2's device is one too, but not the controlling one, and
    // must stay closed.
    if (machine().line(1)->HostDescriptor() >= 0) _exit(13);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10 no terminal, 11 no lines, 12 COM1 deferred, "
                                       "13 COM2 opened";
}

TEST(TcpListener, TakesOneCallerAndSaysWhere) {
  std::string error;
  auto listener = TcpListener::Open("127.0.0.1", "0", &error);
  ASSERT_TRUE(listener) << error;
  // Port 0 was asked for, so the listener has to report the port it really got, or nobody could
  // call it.
  ASSERT_NE(listener->port(), 0);
  EXPECT_EQ(listener->Where(), "127.0.0.1:" + std::to_string(listener->port()));

  UniqueFd caller(socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(listener->port());
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The backlog completes the connection before it is accepted.
  ASSERT_EQ(connect(caller.get(), reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  UniqueFd taken = listener->Accept(&error);
  ASSERT_TRUE(taken.valid()) << error;

  // Release ends the UniqueFd's hold on the descriptor, which the line uses for both directions
  // from here on.
  const int fd = taken.Release();
  StreamLine line(fd, fd, true);
  ASSERT_EQ(write(caller.get(), "hi", 2), 2);
  std::string got;
  // The two bytes may come in one piece or two. With 100 ms for each poll the loop gives up after
  // about ten seconds.
  for (int i = 0; i < 100 && got.size() < 2; ++i) {
    std::vector<pollfd> fds;
    // The list is built anew on each pass, so poll sees what the line waits for now and no results
    // from the pass before.
    line.CollectWaits(fds);
    if (poll(fds.data(), fds.size(), 100) > 0) line.OnReady(fds[0]);
    // Everything received is drained before the next poll; an empty result ends the inner loop.
    while (const auto byte = line.Receive(0))
      got.push_back(static_cast<char>(byte->value));
  }
  EXPECT_EQ(got, "hi");
}

TEST(TcpListener, AddressInUseOrUnknownSaysWhy) {
  std::string error;
  auto first = TcpListener::Open("127.0.0.1", "0", &error);
  // `first` must stay alive to the end of the test, as it is what keeps the port in use.
  ASSERT_TRUE(first);
  const std::string port = std::to_string(first->port());
  EXPECT_FALSE(TcpListener::Open("127.0.0.1", port, &error));
  EXPECT_NE(error.find(port), std::string::npos) << error;
  EXPECT_FALSE(TcpListener::Open("bbs.example", "23", &error));
  EXPECT_FALSE(error.empty());
}

// How many descriptors this process has open.
int OpenDescriptors() {
  // The walk's own descriptor is counted as well, so the number is good only for comparison with
  // another call.
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

TEST(TcpConnect, AHostThatNeverAnswersIsGivenUpAfterTheTimeLimit) {
  // A listener with no room: the one connection its backlog of 0 holds is
  // taken by `filler`, never accepted, so the kernel drops every further
  // handshake unanswered.
  UniqueFd full(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(full.get(), reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(listen(full.get(), 0), 0);
  socklen_t length = sizeof at;
  // The bind asked for port 0, so the port the kernel chose has to be read back before anyone can
  // connect to it.
  ASSERT_EQ(getsockname(full.get(), reinterpret_cast<sockaddr*>(&at), &length), 0);
  UniqueFd filler(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_EQ(connect(filler.get(), reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  const std::string port = std::to_string(ntohs(at.sin_port));

  // Counted after the test's own two sockets are open, so a difference at the end can come only
  // from the attempt to connect.
  const int open_before = OpenDescriptors();
  std::string error;
  // The steady clock cannot be set back or forward, so a change of the system time does not
  // distort the measured wait.
  const auto start = std::chrono::steady_clock::now();
  const UniqueFd connected = TcpConnect("127.0.0.1", port, 200, &error);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(connected.valid());
  EXPECT_EQ(error, "127.0.0.1:" + port + ": timed out after 200 ms");
  // It waited for the limit, and not for the default one.
  EXPECT_GE(waited, std::chrono::milliseconds(200));
  EXPECT_LT(waited, std::chrono::milliseconds(kConnectTimeoutMillis));
  EXPECT_EQ(OpenDescriptors(), open_before) << "the abandoned socket is closed";
}

}  // namespace
}  // namespace platform
