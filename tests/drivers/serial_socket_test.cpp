// The driver on a real host line: COM1 bridged to one end of a socket pair
// (the fd:N line), the test as the caller on the other end.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/host/line_setup.h"
#include "tests/drivers/serial_fixture.h"

namespace serial_test {
namespace {

std::string AllByteValues() {
  std::string bytes;
  for (int b = 0; b < 256; ++b)
    bytes.push_back(static_cast<char>(b));
  return bytes;
}

class SerialSocketTest : public SerialTest {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    caller_ = fds[1];
    std::string error;
    const auto wanted = platform::ParseLineSpec("fd:" + std::to_string(fds[0]), &error);
    ASSERT_TRUE(wanted) << error;
    auto line = platform::OpenLine(*wanted, "PORTICO_COM1", platform::StandardError(), &error);
    ASSERT_TRUE(line) << error;
    machine().AttachLine(0, std::move(line));
  }
  void TearDown() override {
    if (caller_ >= 0) close(caller_);
  }

  // What the caller receives, waiting until `n` bytes have come.
  std::string CallerReads(size_t n) {
    std::string got;
    while (got.size() < n) {
      machine().Idle();
      pollfd p{caller_, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) continue;
      char buffer[512];
      const ssize_t r = read(caller_, buffer, sizeof buffer);
      if (r <= 0) break;
      got.append(buffer, static_cast<size_t>(r));
    }
    return got;
  }

  int caller_ = -1;
};

TEST_F(SerialSocketTest, EveryByteValueBothWaysAndTheHangUp) {
  const uint8_t mcr_found = Reg(kMcr);
  ASSERT_EQ(Open(1, -1152), 0);
  ASSERT_EQ(Write(AllByteValues()), 0);
  EXPECT_TRUE(SameBytes(CallerReads(256), AllByteValues()));

  const std::string typed = AllByteValues();
  ASSERT_EQ(write(caller_, typed.data(), typed.size()), 256);
  while (RxCount() < 256)
    machine().Idle();
  // A bare LF is the caller's Enter, as a CR.
  std::string entered = typed;
  entered['\n'] = '\r';
  EXPECT_TRUE(SameBytes(Read(300), entered));

  int16_t port = 1, b[8] = {}, status = 99;
  drivers::ComModemBits(port, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], status);
  EXPECT_EQ(b[0], 1) << "carrier while the caller is there";
  close(caller_);
  caller_ = -1;
  const int64_t hung_up = Ticks();
  do {
    machine().Idle();
    drivers::ComModemBits(port, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], status);
  } while (b[0] == 1 && Ticks() - hung_up < 5);
  EXPECT_EQ(b[0], 0);
  EXPECT_LE(Ticks() - hung_up, 1) << "seen within one tick";

  ASSERT_EQ(Close(), 0);
  EXPECT_EQ(Reg(kMcr), mcr_found);
}

TEST_F(SerialSocketTest, EachWriteReachesTheCallerAtOnce) {
  // What the door queues is on the socket when ComWrite returns, with no
  // idle wait in between: a prompt before a long file operation, or a
  // screen's last line before the drop file is written back, is seen then.
  ASSERT_EQ(Open(1, -1152), 0);
  for (const std::string& text :
       {std::string("Please wait, searching..."), std::string(5000, 'x'), std::string("\r\n")}) {
    ASSERT_EQ(Write(text), 0);
    std::string got;
    char buffer[8192];
    ssize_t r;
    while ((r = recv(caller_, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
      got.append(buffer, static_cast<size_t>(r));
    EXPECT_EQ(got, text);
  }
  ASSERT_EQ(Close(), 0);
}

}  // namespace
}  // namespace serial_test
