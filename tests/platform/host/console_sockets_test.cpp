#include "platform/host/console_sockets.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "tests/support/files.h"

namespace platform {
namespace {

namespace cp = console_protocol;

TEST(DoorSocketNames, RoundTripAndOtherFilesIgnored) {
  EXPECT_EQ(DoorSocketName(3, 4242), "node3-4242.sock");
  auto parsed = ParseDoorSocketName("node3-4242.sock");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->node, 3);
  EXPECT_EQ(parsed->pid, 4242);
  for (const char* other :
       {"node-1.sock", "node3-.sock", "node3-42x.sock", "node3-42.sockx", "nodex-1.sock",
        "node3-0.sock", "cooldown", "node3-4242.sock.new", "node99999999999-1.sock"}) {
    EXPECT_FALSE(ParseDoorSocketName(other)) << other;
  }
}

class DoorSocketDir : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/console_sockets_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  // A listening socket at `name`, as a door makes it.
  UniqueFd Listen(const std::string& name) {
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = dir_ + "/" + name;
    std::strcpy(address.sun_path, path.c_str());
    EXPECT_EQ(bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(fd.get(), 4), 0);
    return fd;
  }
  bool Exists(const std::string& name) { return access((dir_ + "/" + name).c_str(), F_OK) == 0; }
  // A pid that is surely gone: a child that has been reaped.
  static pid_t DeadPid() {
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
  }
  std::string dir_;
};

TEST_F(DoorSocketDir, ListingSortsAndRemovesTheDeadOnes) {
  const pid_t dead = DeadPid();
  const pid_t me = getpid();
  UniqueFd a = Listen(DoorSocketName(2, me));
  UniqueFd b = Listen(DoorSocketName(1, me));
  UniqueFd c = Listen(DoorSocketName(1, dead));
  testing_support::WriteFile(dir_ + "/node4-" + std::to_string(dead) + ".sock.new", "");
  testing_support::WriteFile(dir_ + "/notes.txt", "kept");
  const auto doors = ListDoorSockets(dir_);
  ASSERT_EQ(doors.size(), 2u);
  EXPECT_EQ(doors[0].node, 1);
  EXPECT_EQ(doors[1].node, 2);
  EXPECT_EQ(doors[0].path, dir_ + "/" + DoorSocketName(1, me));
  EXPECT_FALSE(Exists(DoorSocketName(1, dead)));
  EXPECT_FALSE(Exists("node4-" + std::to_string(dead) + ".sock.new"));
  EXPECT_TRUE(Exists("notes.txt"));
}

TEST_F(DoorSocketDir, ASocketNobodyListensOnIsRemovedWhenFound) {
  { UniqueFd gone = Listen(DoorSocketName(5, getpid())); }  // closed: refuses
  const auto doors = ListDoorSockets(dir_);
  ASSERT_EQ(doors.size(), 1u);
  std::vector<cp::Message> first;
  std::string problem;
  EXPECT_FALSE(ConnectToDoor(doors[0], getuid(), cp::Mode::kQuery, 200, first, problem));
  EXPECT_NE(problem.find("has ended"), std::string::npos) << problem;
  EXPECT_FALSE(Exists(DoorSocketName(5, getpid())));
}

TEST_F(DoorSocketDir, ASocketRenamedForItsNodeIsFoundUnderItsNewName) {
  UniqueFd listener = Listen(DoorSocketName(6, getpid()));
  DoorSocket old_name{1, getpid(), dir_ + "/" + DoorSocketName(1, getpid())};
  std::string problem;
  auto connection = OpenDoorConnection(old_name, getuid(), cp::Mode::kQuery, problem);
  ASSERT_TRUE(connection) << problem;
  EXPECT_EQ(connection->socket.node, 6);
  // Nothing under any name: said so, naming the path.
  listener.Reset();
  unlink((dir_ + "/" + DoorSocketName(6, getpid())).c_str());
  EXPECT_FALSE(OpenDoorConnection(old_name, getuid(), cp::Mode::kQuery, problem));
  EXPECT_NE(problem.find(old_name.path), std::string::npos) << problem;
}

TEST_F(DoorSocketDir, HelloRefusalSilenceAndAWrongOwner) {
  UniqueFd listener = Listen(DoorSocketName(1, getpid()));
  const DoorSocket door = ListDoorSockets(dir_).at(0);
  // The door's side, served from a child: each case accepts one viewer.
  auto serve = [&](const std::string& reply) {
    const pid_t child = fork();
    if (child == 0) {
      UniqueFd peer(accept(listener.get(), nullptr, nullptr));
      if (!reply.empty()) (void)!write(peer.get(), reply.data(), reply.size());
      char buffer[64];
      while (read(peer.get(), buffer, sizeof buffer) > 0) {
      }  // until the viewer goes
      _exit(0);
    }
    return child;
  };
  std::string hello;
  cp::Encode(cp::DoorHello{cp::kVersion, 77, 1, "BELLHOP"}, hello);
  cp::Encode(cp::DoorStatus{}, hello);
  std::string refused;
  cp::Encode(cp::Refused{"not for you"}, refused);
  struct Case {
    std::string reply;
    uid_t owner;
    const char* says;  // empty: connected
  };
  const Case cases[] = {
      {hello, getuid(), ""},
      {refused, getuid(), "refused the connection: not for you"},
      {"", getuid(), "does not answer within 100 ms"},
      {hello, getuid() + 1, "not as the run directory's owner"},
  };
  for (const Case& c : cases) {
    const pid_t child = serve(c.reply);
    std::vector<cp::Message> first;
    std::string problem;
    // Root passes any owner check, as the door may run as root.
    const bool expect_ok = c.says[0] == '\0' || (getuid() == 0 && c.owner != getuid());
    auto connection = ConnectToDoor(door, c.owner, cp::Mode::kQuery, 100, first, problem);
    EXPECT_EQ(connection.has_value(), expect_ok) << problem;
    if (connection) {
      EXPECT_EQ(connection->hello.program, "BELLHOP");
      ASSERT_EQ(first.size(), 1u);
      EXPECT_TRUE(std::holds_alternative<cp::DoorStatus>(first[0]));
    } else {
      EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
    }
    connection.reset();
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
}

}  // namespace
}  // namespace platform
