#include "platform/host/console_sockets.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>

namespace platform {
namespace {

namespace cp = console_protocol;

constexpr std::string_view kPrefix = "node";
constexpr std::string_view kSuffix = ".sock";
constexpr std::string_view kTemporarySuffix = ".sock.new";

int64_t MonotonicMicros() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000 + ts.tv_nsec / 1000;
}

bool ProcessGone(pid_t pid) {
  return pid <= 0 || (kill(pid, 0) != 0 && errno == ESRCH);
}

// "N-PID" followed by `suffix`.
std::optional<DoorSocket> ParseWithSuffix(std::string_view name, std::string_view suffix) {
  if (!name.starts_with(kPrefix) || !name.ends_with(suffix)) return std::nullopt;
  name.remove_prefix(kPrefix.size());
  name.remove_suffix(suffix.size());
  const size_t dash = name.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  DoorSocket socket;
  const std::string_view node = name.substr(0, dash);
  const std::string_view pid = name.substr(dash + 1);
  auto [node_end, node_error] =
      std::from_chars(node.data(), node.data() + node.size(), socket.node);
  auto [pid_end, pid_error] = std::from_chars(pid.data(), pid.data() + pid.size(), socket.pid);
  if (node.empty() || pid.empty() || node_error != std::errc() || pid_error != std::errc() ||
      node_end != node.data() + node.size() || pid_end != pid.data() + pid.size() ||
      socket.node < 0 || socket.pid <= 0) {
    return std::nullopt;
  }
  return socket;
}

bool FillAddress(const std::string& path, sockaddr_un& address) {
  address = sockaddr_un{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

std::string DoorName(const DoorSocket& socket) {
  return "node " + std::to_string(socket.node) + " (pid " + std::to_string(socket.pid) + ")";
}

std::string DoorSocketName(int node, pid_t pid) {
  return std::string(kPrefix) + std::to_string(node) + "-" + std::to_string(pid) +
         std::string(kSuffix);
}

std::optional<DoorSocket> ParseDoorSocketName(std::string_view name) {
  return ParseWithSuffix(name, kSuffix);
}

std::vector<DoorSocket> ListDoorSockets(const std::string& dir) {
  std::vector<DoorSocket> found;
  DIR* d = opendir(dir.c_str());
  if (!d) return found;
  while (const dirent* entry = readdir(d)) {
    const std::string_view name = entry->d_name;
    const std::string path = dir + "/" + std::string(name);
    if (auto temporary = ParseWithSuffix(name, kTemporarySuffix)) {
      if (ProcessGone(temporary->pid)) unlink(path.c_str());
      continue;
    }
    auto socket = ParseDoorSocketName(name);
    if (!socket) continue;
    if (ProcessGone(socket->pid)) {
      unlink(path.c_str());
      continue;
    }
    socket->path = path;
    found.push_back(std::move(*socket));
  }
  closedir(d);
  std::sort(found.begin(), found.end(), [](const DoorSocket& a, const DoorSocket& b) {
    return a.node != b.node ? a.node < b.node : a.pid < b.pid;
  });
  return found;
}

std::optional<PeerCredentials> PeerOf(int fd) {
  ucred cred{};
  socklen_t length = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred) {
    return std::nullopt;
  }
  return PeerCredentials{cred.pid, cred.uid, cred.gid};
}

bool UserInGroup(uid_t uid, gid_t primary, gid_t group) {
  if (primary == group) return true;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* user = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &user) != 0 || !user) return false;
  if (user->pw_gid == group) return true;
  int count = 64;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  if (getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<size_t>(count));
    if (getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) return false;
  }
  groups.resize(static_cast<size_t>(count));
  return std::find(groups.begin(), groups.end(), group) != groups.end();
}

std::optional<DoorConnection> OpenDoorConnection(const DoorSocket& socket, uid_t owner,
                                                 cp::Mode mode, std::string& problem, bool moved) {
  const std::string who = DoorName(socket);
  sockaddr_un address{};
  if (!FillAddress(socket.path, address)) {
    problem = "the socket path " + socket.path + " is too long";
    return std::nullopt;
  }
  DoorConnection connection;
  connection.socket = socket;
  connection.fd.Reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!connection.fd.valid()) {
    problem = std::string("cannot make a socket: ") + std::strerror(errno);
    return std::nullopt;
  }
  if (connect(connection.fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
      0) {
    const int error = errno;
    if (error == ENOENT && !moved) {
      // A door renames its socket when its drop file names its node: the
      // same process under its new name.
      const std::string dir = socket.path.substr(0, socket.path.rfind('/'));
      for (const DoorSocket& now : ListDoorSockets(dir)) {
        if (now.pid == socket.pid && now.path != socket.path) {
          return OpenDoorConnection(now, owner, mode, problem, true);
        }
      }
    }
    errno = error;
    if (errno == ECONNREFUSED) {
      unlink(socket.path.c_str());  // its door is gone
      problem = who + " has ended";
    } else if (errno == EACCES || errno == EPERM) {
      problem = "no permission to connect to " + socket.path;
    } else {
      problem = "cannot connect to " + socket.path + ": " + std::strerror(errno);
    }
    return std::nullopt;
  }
  const auto peer = PeerOf(connection.fd.get());
  if (!peer || (peer->uid != owner && peer->uid != 0)) {
    problem = who + " runs as user " + (peer ? std::to_string(peer->uid) : "?") +
              ", not as the run directory's owner (" + std::to_string(owner) + ") or root";
    return std::nullopt;
  }
  fcntl(connection.fd.get(), F_SETFL, fcntl(connection.fd.get(), F_GETFL) | O_NONBLOCK);
  if (!SendMessage(connection.fd.get(), cp::ViewerHello{cp::kVersion, mode}, 1000) &&
      errno != EPIPE && errno != ECONNRESET) {
    problem = who + " does not answer";
    return std::nullopt;
  }
  // A door that refuses a viewer says why and closes, maybe before the
  // hello went out: its reason is still there to be read.
  return connection;
}

bool TakeHello(DoorConnection& connection, std::vector<cp::Message>& messages,
               std::string& problem) {
  const std::string who = DoorName(connection.socket);
  if (messages.empty()) {
    problem = who + " closed the connection" +
              (connection.decoder.Failed() ? ": " + connection.decoder.Error() : "");
    return false;
  }
  if (const auto* refused = std::get_if<cp::Refused>(&messages.front())) {
    // Shown on a terminal: no byte of it may act as a control.
    std::string reason = refused->reason;
    for (char& c : reason) {
      if (static_cast<uint8_t>(c) < 0x20 || static_cast<uint8_t>(c) >= 0x7F) c = '?';
    }
    problem = who + " refused the connection: " + reason;
    return false;
  }
  const auto* hello = std::get_if<cp::DoorHello>(&messages.front());
  if (!hello) {
    problem = who + " does not speak the console protocol";
    return false;
  }
  connection.hello = *hello;
  connection.hello_taken = true;
  messages.erase(messages.begin());
  return true;
}

std::optional<DoorConnection> ConnectToDoor(const DoorSocket& socket, uid_t owner, cp::Mode mode,
                                            int timeout_ms, std::vector<cp::Message>& first,
                                            std::string& problem) {
  auto connection = OpenDoorConnection(socket, owner, mode, problem);
  if (!connection) return std::nullopt;
  const int64_t deadline = MonotonicMicros() + int64_t{timeout_ms} * 1000;
  first.clear();
  while (true) {
    const bool open = ReadMessages(*connection, first);
    if (!first.empty() || !open) break;
    const int64_t left = deadline - MonotonicMicros();
    pollfd p{connection->fd.get(), POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>((left + 999) / 1000)) == 0) {
      problem = DoorName(socket) + " does not answer within " + std::to_string(timeout_ms) + " ms";
      return std::nullopt;
    }
  }
  if (!TakeHello(*connection, first, problem)) return std::nullopt;
  return connection;
}

bool ReadMessages(DoorConnection& connection, std::vector<cp::Message>& out) {
  char buffer[8192];
  while (true) {
    const ssize_t n = read(connection.fd.get(), buffer, sizeof buffer);
    if (n > 0) {
      connection.decoder.Feed(std::string_view(buffer, static_cast<size_t>(n)));
      while (auto message = connection.decoder.Next())
        out.push_back(std::move(*message));
      if (connection.decoder.Failed()) return false;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      while (auto message = connection.decoder.Next())
        out.push_back(std::move(*message));
      return !connection.decoder.Failed();
    }
    return false;
  }
}

bool SendMessage(int fd, const cp::Message& message, int timeout_ms) {
  std::string bytes;
  cp::Encode(message, bytes);
  size_t sent = 0;
  const int64_t deadline = MonotonicMicros() + int64_t{timeout_ms} * 1000;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    const int64_t left = deadline - MonotonicMicros();
    pollfd p{fd, POLLOUT, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>((left + 999) / 1000)) <= 0) return false;
  }
  return true;
}

}  // namespace platform
