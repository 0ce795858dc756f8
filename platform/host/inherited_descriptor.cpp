#include "platform/host/inherited_descriptor.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace platform {
namespace {

// What a descriptor that is neither a socket nor a terminal is.
struct FileKind {
  mode_t type;
  const char* name;
};
constexpr FileKind kFileKinds[] = {
    {S_IFREG, "a regular file"}, {S_IFDIR, "a directory"},    {S_IFIFO, "a pipe"},
    {S_IFCHR, "a device"},       {S_IFBLK, "a block device"}, {S_IFLNK, "a link"},
};

std::string KindOf(const struct stat& st) {
  for (const FileKind& kind : kFileKinds) {
    if ((st.st_mode & S_IFMT) == kind.type) return kind.name;
  }
  return "of an unknown kind";
}

// A socket that can carry a caller: a byte stream with someone at the other
// end (a listening socket or one never connected has no peer).
std::string SocketProblem(int fd) {
  int type = 0;
  socklen_t length = sizeof type;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) {
    return "a socket that is not a stream socket";
  }
  sockaddr_storage peer{};
  socklen_t peer_length = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0) {
    return "a socket with no caller connected";
  }
  return "";
}

}  // namespace

std::string InheritedDescriptorProblem(int fd, InheritedLine wanted) {
  const int fd_flags = fd < 0 ? -1 : fcntl(fd, F_GETFD);
  struct stat st {};
  if (fd_flags < 0 || fstat(fd, &st) != 0) return "not an open descriptor";
  if (S_ISSOCK(st.st_mode)) {
    if (std::string problem = SocketProblem(fd); !problem.empty()) return problem;
  } else if (isatty(fd)) {
    if (wanted == InheritedLine::kSocket) return "a terminal, not a socket";
  } else {
    return KindOf(st) + (wanted == InheritedLine::kSocket ? ", not a socket"
                                                          : ", neither a socket nor a terminal");
  }
  if (fd_flags & FD_CLOEXEC) return "one this program opened itself";
  return "";
}

bool IsControllingTerminal(int fd) {
  return isatty(fd) && tcgetsid(fd) == getsid(0);
}

}  // namespace platform
