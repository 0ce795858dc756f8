#include "platform/host/tty.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/host/stream_line.h"
#include "platform/unique_fd.h"

namespace platform {
namespace {

struct Pty {
  UniqueFd master;
  UniqueFd slave;
};
Pty OpenPty() {
  Pty pty;
  pty.master.Reset(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  EXPECT_TRUE(pty.master.valid());
  EXPECT_EQ(grantpt(pty.master.get()), 0);
  EXPECT_EQ(unlockpt(pty.master.get()), 0);
  pty.slave.Reset(open(ptsname(pty.master.get()), O_RDWR | O_NOCTTY | O_CLOEXEC));
  EXPECT_TRUE(pty.slave.valid());
  return pty;
}

termios Settings(int fd) {
  termios t{};
  EXPECT_EQ(tcgetattr(fd, &t), 0);
  return t;
}

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

TEST(TtyMode, MakesTheTerminalRawAndPutsItBack) {
  Pty pty = OpenPty();
  const termios before = Settings(pty.slave.get());
  ASSERT_TRUE(before.c_lflag & ICANON);  // a fresh pty is cooked
  {
    auto mode = TtyMode::Take(pty.slave.get());
    ASSERT_TRUE(mode);
    const termios raw = Settings(pty.slave.get());
    EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
    EXPECT_FALSE(raw.c_oflag & OPOST);
    EXPECT_FALSE(raw.c_iflag & (ICRNL | IXON | ISTRIP | IGNPAR | BRKINT));
    EXPECT_TRUE(raw.c_iflag & PARMRK);
    EXPECT_TRUE(raw.c_cflag & CLOCAL);
    EXPECT_FALSE(raw.c_cflag & HUPCL);
    // A pty has no modem lines.
    EXPECT_FALSE(mode->HasModemLines());
    EXPECT_FALSE(mode->ReadModem());
  }
  EXPECT_TRUE(SameSettings(Settings(pty.slave.get()), before));
}

TEST(TtyMode, RefusesWhatIsNoTerminal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  UniqueFd a(fds[0]), b(fds[1]);
  EXPECT_FALSE(TtyMode::Take(a.get()));
}

TEST(TtyMode, LineFormatBecomesTheTerminalsFormat) {
  struct Case {
    LineFormat format;
    speed_t speed;
    tcflag_t cflag;  // of CSIZE | PARENB | PARODD | CSTOPB | CMSPAR
  };
  termios base{};
  base.c_cflag = CS8 | CREAD | CLOCAL;
  for (const Case& c : {
           Case{LineFormat{2400, 7, Parity::kEven, 1}, B2400, CS7 | PARENB},
           Case{LineFormat{9600, 8, Parity::kNone, 1}, B9600, CS8},
           Case{LineFormat{115200, 8, Parity::kOdd, 2}, B115200, CS8 | PARENB | PARODD | CSTOPB},
           Case{LineFormat{38400, 7, Parity::kMark, 1}, B38400, CS7 | PARENB | PARODD | CMSPAR},
           Case{LineFormat{300, 8, Parity::kSpace, 1}, B300, CS8 | PARENB | CMSPAR},
           Case{LineFormat{50, 5, Parity::kNone, 2}, B50, CS5 | CSTOPB},
           // 2000 bit/s is no host speed: the nearest is taken.
           Case{LineFormat{2021, 6, Parity::kNone, 1}, B1800, CS6},
       }) {
    const termios t = WithFormat(base, c.format);
    EXPECT_EQ(cfgetospeed(&t), c.speed) << c.format.baud;
    EXPECT_EQ(cfgetispeed(&t), c.speed) << c.format.baud;
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB | CMSPAR), c.cflag) << c.format.baud;
    EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), tcflag_t{CREAD | CLOCAL});
  }
}

TEST(TtyMode, TerminalTakesTheSpeedAndKeepsRawInput) {
  Pty pty = OpenPty();
  auto mode = TtyMode::Take(pty.slave.get());
  ASSERT_TRUE(mode);
  mode->SetFormat(LineFormat{2400, 7, Parity::kEven, 2});
  const termios t = Settings(pty.slave.get());
  EXPECT_EQ(cfgetospeed(&t), speed_t{B2400});
  EXPECT_FALSE(t.c_lflag & ICANON);
  EXPECT_TRUE(t.c_iflag & PARMRK);
  // Parity errors are told from framing errors by what the terminal took.
  EXPECT_EQ(mode->ParityChecked(), (t.c_cflag & PARENB) != 0);
}

TEST(TtyMode, StreamLineOnATerminalRestoresItAndItsFlags) {
  Pty pty = OpenPty();
  const termios before = Settings(pty.slave.get());
  const int flags_before = fcntl(pty.slave.get(), F_GETFL);
  {
    StreamLine line(pty.slave.get(), pty.slave.get(), false);
    EXPECT_FALSE(Settings(pty.slave.get()).c_lflag & ICANON);
    EXPECT_TRUE(fcntl(pty.slave.get(), F_GETFL) & O_NONBLOCK);
    line.SetFormat(LineFormat{1200, 7, Parity::kEven, 1});
    EXPECT_EQ(line.HostDescriptor(), pty.slave.get());
    // Opened without becoming the controlling terminal.
    EXPECT_FALSE(line.IsControllingTerminal());
  }
  EXPECT_TRUE(SameSettings(Settings(pty.slave.get()), before));
  EXPECT_EQ(fcntl(pty.slave.get(), F_GETFL), flags_before);
}

std::string Describe(const std::vector<ReceivedByte>& bytes) {
  std::string s;
  for (const ReceivedByte& b : bytes)
    s += std::to_string(b.value) + "/" + std::to_string(b.errors) + " ";
  return s;
}

TEST(ErrorMarks, MarkedInputIsTakenApart) {
  struct Case {
    std::string in;
    bool parity;
    std::vector<ReceivedByte> out;
  };
  for (const Case& c : {
           Case{"ab", false, {{'a', 0}, {'b', 0}}},
           Case{"\377\377", false, {{0377, 0}}},
           Case{std::string("\377\0\0", 3), false, {{0, kLineBreak}}},
           Case{std::string("\377\0x", 3), true, {{'x', kLineParityError}}},
           Case{std::string("\377\0x", 3), false, {{'x', kLineFramingError}}},
           Case{std::string("\377\0\377", 3), true, {{0377, kLineParityError}}},
           // A lone mark cannot come from the terminal; kept as it came.
           Case{"\377q", false, {{0377, 0}, {'q', 0}}},
           Case{std::string("a\377\377\377\0\0b", 7),
                false,
                {{'a', 0}, {0377, 0}, {0, kLineBreak}, {'b', 0}}},
       }) {
    ErrorMarks marks;
    std::vector<ReceivedByte> out;
    for (const char ch : c.in)
      marks.Decode(static_cast<uint8_t>(ch), c.parity, out);
    EXPECT_EQ(out, c.out) << Describe(out);
  }
}

}  // namespace
}  // namespace platform
