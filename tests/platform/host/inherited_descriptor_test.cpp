#include "platform/host/inherited_descriptor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "platform/unique_fd.h"
#include "tests/support/dos_files.h"
#include "tests/support/pty.h"

namespace platform {
namespace {

// A descriptor as a parent process leaves it: no close-on-exec flag.
int Inherited(int fd) {
  if (fd >= 0) fcntl(fd, F_SETFD, 0);
  return fd;
}

UniqueFd SocketPairEnd(int type, int flags = 0) {
  int ends[2];
  if (socketpair(AF_UNIX, type | flags, 0, ends) != 0) return UniqueFd();
  close(ends[1]);
  return UniqueFd(ends[0]);
}

UniqueFd ConnectedTcp(UniqueFd& server_end) {
  UniqueFd listener(socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener.get(), 1) != 0 ||
      getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return UniqueFd();
  }
  UniqueFd client(socket(AF_INET, SOCK_STREAM, 0));
  if (connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    return UniqueFd();
  }
  server_end = UniqueFd(accept(listener.get(), nullptr, nullptr));
  return client;
}

TEST(InheritedDescriptor, OnlyAConnectedStreamSocketOrATerminalQualifies) {
  testing_support::TempDir dir;
  testing_support::Pty pty;
  UniqueFd tcp_peer;
  UniqueFd tcp = ConnectedTcp(tcp_peer);
  UniqueFd listening(socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listening.get(), reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
  ASSERT_EQ(listen(listening.get(), 1), 0);
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  UniqueFd pipe_in(pipe_ends[0]);
  UniqueFd pipe_out(pipe_ends[1]);
  UniqueFd file(open(dir.Write("door.cfg", "x").c_str(), O_RDONLY));
  UniqueFd directory(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY));
  UniqueFd null_device(open("/dev/null", O_RDWR));
  UniqueFd stream = SocketPairEnd(SOCK_STREAM);
  UniqueFd datagram = SocketPairEnd(SOCK_DGRAM);
  UniqueFd own = SocketPairEnd(SOCK_STREAM, SOCK_CLOEXEC);
  UniqueFd terminal(dup(pty.slave()));
  const int closed = fcntl(null_device.get(), F_DUPFD, 900);  // then a number nothing holds
  close(closed);

  const struct {
    const char* what;
    int fd;
    std::string as_socket;  // the problem when a socket is wanted
    std::string as_serial;  // when a terminal will do too
  } cases[] = {
      {"a socket pair", Inherited(stream.get()), "", ""},
      {"a TCP connection", Inherited(tcp.get()), "", ""},
      {"a terminal", Inherited(terminal.get()), "a terminal, not a socket", ""},
      {"a socket the program opened itself", own.get(), "one this program opened itself",
       "one this program opened itself"},
      {"a listening socket", Inherited(listening.get()), "a socket with no caller connected",
       "a socket with no caller connected"},
      {"a datagram socket", Inherited(datagram.get()), "a socket that is not a stream socket",
       "a socket that is not a stream socket"},
      {"a pipe", Inherited(pipe_in.get()), "a pipe, not a socket",
       "a pipe, neither a socket nor a terminal"},
      {"a file", Inherited(file.get()), "a regular file, not a socket",
       "a regular file, neither a socket nor a terminal"},
      {"a directory", Inherited(directory.get()), "a directory, not a socket",
       "a directory, neither a socket nor a terminal"},
      {"a device", Inherited(null_device.get()), "a device, not a socket",
       "a device, neither a socket nor a terminal"},
      {"a closed number", closed, "not an open descriptor", "not an open descriptor"},
      {"a negative number", -1, "not an open descriptor", "not an open descriptor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(InheritedDescriptorProblem(c.fd, InheritedLine::kSocket), c.as_socket);
    EXPECT_EQ(InheritedDescriptorProblem(c.fd, InheritedLine::kSocketOrTerminal), c.as_serial);
  }
}

TEST(InheritedDescriptor, OnlyTheControllingTerminalIsIt) {
  // The test's pty is a terminal, but not this process's own; the door's
  // end-to-end tests make one its controlling terminal.
  testing_support::Pty pty;
  UniqueFd stream = SocketPairEnd(SOCK_STREAM);
  EXPECT_FALSE(IsControllingTerminal(pty.slave()));
  EXPECT_FALSE(IsControllingTerminal(stream.get()));
  EXPECT_FALSE(IsControllingTerminal(-1));
}

}  // namespace
}  // namespace platform
