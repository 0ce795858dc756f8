#include "platform/host/line_setup.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "platform/host/stream_line.h"
#include "platform/host/tcp_listener.h"
#include "platform/host/unique_fd.h"
#include "platform/pc/uart.h"
#include "tests/support/test_machine.h"

namespace platform {
namespace {

using Kind = LineSpec::Kind;

TEST(ParseLineSpec, GoodValues) {
  struct Case {
    const char* text;
    LineSpec line;
  };
  for (const Case& c : {
           Case{"", LineSpec{}},
           Case{"none", LineSpec{}},
           Case{"/dev/ttyS0", LineSpec{Kind::kDevice, "/dev/ttyS0", -1, "", "", false}},
           Case{"/dev/pts/3,telnet", LineSpec{Kind::kDevice, "/dev/pts/3", -1, "", "", true}},
           Case{"fd:3", LineSpec{Kind::kDescriptor, "", 3, "", "", false}},
           Case{"fd:0,telnet", LineSpec{Kind::kDescriptor, "", 0, "", "", true}},
           Case{"stdio", LineSpec{Kind::kStdio, "", -1, "", "", false}},
           Case{"listen:0.0.0.0:2323", LineSpec{Kind::kListen, "", -1, "0.0.0.0", "2323", false}},
           Case{"listen::23,telnet", LineSpec{Kind::kListen, "", -1, "", "23", true}},
           Case{"listen:[::1]:2323", LineSpec{Kind::kListen, "", -1, "::1", "2323", false}},
           Case{"listen:localhost:0", LineSpec{Kind::kListen, "", -1, "localhost", "0", false}},
       }) {
    std::string error;
    const auto line = ParseLineSpec(c.text, &error);
    ASSERT_TRUE(line) << c.text << ": " << error;
    EXPECT_EQ(*line, c.line) << c.text;
  }
}

TEST(ParseLineSpec, BadValuesSayWhatIsWrong) {
  for (const char* text : {
           "fd:",
           "fd:x",
           "fd:-1",
           "fd:3x",
           "fd:99999999999",
           "listen:",
           "listen:2323",
           "listen:host:",
           "listen:host:port",
           "listen:host:65536",
           "/dev/ttyS0,telent",
           "stdio,",
           "none,telnet",
           ",telnet",
       }) {
    std::string error;
    EXPECT_FALSE(ParseLineSpec(text, &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

class LineSetupTest : public testing_support::MachineTest {
 protected:
  bool Attach() {
    return AttachLinesFromEnvironment(
        machine(),
        [this](const char* name) -> const char* {
          const auto it = env_.find(name);
          return it == env_.end() ? nullptr : it->second.c_str();
        },
        err_);
  }
  uint16_t BiosWord(int index) {
    return machine().PeekWord(FarPtr{0x40, static_cast<uint16_t>(index * 2)});
  }

  std::map<std::string, std::string> env_;
  std::ostringstream err_;
};

TEST_F(LineSetupTest, DescriptorAndNoPort) {
  int fds[2];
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
  for (const Case& c : {
           Case{{{"PORTICO_COM1", "fd:x"}, {"PORTICO_COM2", "none"}}, {"PORTICO_COM1"}},
           Case{{{"PORTICO_COM1", "none"}, {"PORTICO_COM2", "listen:1"}}, {"PORTICO_COM2"}},
           Case{{{"PORTICO_COM1", "none"}, {"PORTICO_COM2", "none"}, {"PORTICO_LINE_SPEED", "x"}},
                {"PORTICO_LINE_SPEED"}},
           Case{{{"PORTICO_COM1", "stdio,tel"}, {"PORTICO_COM2", "fd:"}},
                {"PORTICO_COM1", "PORTICO_COM2"}},
       }) {
    env_ = c.env;
    err_.str("");
    EXPECT_FALSE(Attach());
    for (const std::string& name : c.named)
      EXPECT_NE(err_.str().find(name + ": bad value"), std::string::npos) << err_.str();
    EXPECT_EQ(machine().line(0), nullptr);
    EXPECT_EQ(machine().line(1), nullptr);
  }
}

TEST_F(LineSetupTest, LineSpeedEmulation) {
  for (const auto& [value, on] :
       std::map<std::string, bool>{{"emulate", true}, {"off", false}, {"", false}}) {
    env_ = {{"PORTICO_COM1", "none"}, {"PORTICO_COM2", "none"}, {"PORTICO_LINE_SPEED", value}};
    ASSERT_TRUE(Attach()) << value;
    EXPECT_EQ(machine().uart(0).emulates_line_speed(), on) << value;
    EXPECT_EQ(machine().uart(1).emulates_line_speed(), on) << value;
  }
}

TEST(TcpListener, TakesOneCallerAndSaysWhere) {
  std::string error;
  auto listener = TcpListener::Open("127.0.0.1", "0", &error);
  ASSERT_TRUE(listener) << error;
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

  const int fd = taken.Release();
  StreamLine line(fd, fd, true, false);
  ASSERT_EQ(write(caller.get(), "hi", 2), 2);
  std::string got;
  for (int i = 0; i < 100 && got.size() < 2; ++i) {
    std::vector<pollfd> fds;
    line.CollectWaits(fds);
    if (poll(fds.data(), fds.size(), 100) > 0) line.OnReady(fds[0]);
    while (const auto byte = line.Receive(0))
      got.push_back(static_cast<char>(byte->value));
  }
  EXPECT_EQ(got, "hi");
}

TEST(TcpListener, AddressInUseOrUnknownSaysWhy) {
  std::string error;
  auto first = TcpListener::Open("127.0.0.1", "0", &error);
  ASSERT_TRUE(first);
  const std::string port = std::to_string(first->port());
  EXPECT_FALSE(TcpListener::Open("127.0.0.1", port, &error));
  EXPECT_NE(error.find(port), std::string::npos) << error;
  EXPECT_FALSE(TcpListener::Open("bbs.example", "23", &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace platform
