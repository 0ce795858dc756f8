/*
 * Opens a TCP socket for a caller in two ways: by binding, listening and accepting, or by
 * connecting out within a time limit. Both ways turn a numeric address and port into a list of
 * candidates, try them in order and keep the first that works; if none does, the error text
 * carries the reason of the last one tried. Accepted and connected sockets get the same caller
 * options, but only a connected one comes back non-blocking.
 */
#include "platform/host/tcp_listener.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace platform {
namespace {

void SetOption(int fd, int level, int name) {
  const int on = 1;
  setsockopt(fd, level, name, &on, sizeof on);
}

// What a caller's socket gets, whichever way it came.
void SetCallerOptions(int fd) {
  SetOption(fd, IPPROTO_TCP, TCP_NODELAY);
  SetOption(fd, SOL_SOCKET, SO_KEEPALIVE);
}

// Connects `fd` (non-blocking) within `timeout_millis`; empty, or why not.
std::string ConnectWithin(int fd, const addrinfo& a, int timeout_millis) {
  if (connect(fd, a.ai_addr, a.ai_addrlen) == 0) return "";
  // Either error leaves the connection attempt running in the kernel, so the wait below picks it
  // up instead of calling connect again.
  if (errno != EINPROGRESS && errno != EINTR) return std::strerror(errno);
  // Fixed once on the steady clock: a poll cut short by a signal waits only for the remainder, and
  // a change of the system time doesn't move the limit.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_millis);
  for (;;) {
    // Rounded up: a part of a millisecond left is waited for, not taken as
    // the limit reached.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    if (left <= 0) {
      // Whole seconds read as such: 5000 gives "5 seconds", while 1500 gives "1500 ms".
      return "timed out after " + (timeout_millis % 1000 == 0
                                       ? std::to_string(timeout_millis / 1000) + " seconds"
                                       : std::to_string(timeout_millis) + " ms");
    }
    pollfd p{fd, POLLOUT, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) return std::strerror(errno);
    if (ready > 0) break;
  }
  // A socket turns writable when the attempt fails as well as when it succeeds; SO_ERROR tells
  // which, with 0 for connected.
  int failure = 0;
  socklen_t length = sizeof failure;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &length) != 0) failure = errno;
  return failure ? std::strerror(failure) : "";
}

// IPv6 addresses are bracketed because they contain colons themselves: port 23 on ::1 reads
// "[::1]:23".
std::string Describe(const sockaddr_storage& address) {
  char host[INET6_ADDRSTRLEN] = "?";
  uint16_t port = 0;
  if (address.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
    inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
    port = ntohs(in->sin_port);
    return std::string(host) + ":" + std::to_string(port);
  }
  const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address);
  inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
  port = ntohs(in6->sin6_port);
  return "[" + std::string(host) + "]:" + std::to_string(port);
}

}  // namespace

std::unique_ptr<TcpListener> TcpListener::Open(const std::string& address, const std::string& port,
                                               std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // Numeric addresses only: a name lookup could hang the door's start on a
  // host without its name service.
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV | AI_NUMERICHOST;
  // A null host together with AI_PASSIVE resolves to the wildcard address.
  const bool any = address.empty() || address == "*";
  // AI_NUMERICHOST would refuse the name "localhost", so it is replaced by its number first.
  const char* host = any ? nullptr : address == "localhost" ? "127.0.0.1" : address.c_str();
  addrinfo* found = nullptr;
  const int rc = getaddrinfo(host, port.c_str(), &hints, &found);
  if (rc != 0) {
    if (error) *error = address + ":" + port + ": " + gai_strerror(rc);
    return nullptr;
  }
  std::string reason = "no address";
  std::unique_ptr<TcpListener> listener;
  for (const addrinfo* a = found; a && !listener; a = a->ai_next) {
    UniqueFd fd(socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
    if (!fd.valid()) {
      reason = std::strerror(errno);
      continue;
    }
    // Must precede bind: it lets a restarted door take the port again while connections of the
    // previous run are still in TIME_WAIT.
    SetOption(fd.get(), SOL_SOCKET, SO_REUSEADDR);
    if (bind(fd.get(), a->ai_addr, a->ai_addrlen) != 0 || listen(fd.get(), 1) != 0) {
      reason = std::strerror(errno);
      continue;
    }
    listener = std::make_unique<TcpListener>(std::move(fd));
  }
  // The loop walks nodes of this list, so it is freed only after the last attempt.
  freeaddrinfo(found);
  if (!listener && error) *error = address + ":" + port + ": " + reason;
  return listener;
}

std::string TcpListener::Where() const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) return "?";
  return Describe(address);
}

// Asks the socket, not the caller's setting, so after a listen on port 0 it gives the port the
// kernel picked; 0 means the query failed.
uint16_t TcpListener::port() const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  if (address.ss_family == AF_INET) {
    return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
  }
  return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
}

UniqueFd TcpListener::Accept(std::string* error) {
  for (;;) {
    UniqueFd caller(accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (caller.valid()) {
      SetCallerOptions(caller.get());
      return caller;
    }
    // A caller that gave up before being taken is no reason to stop.
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (error) *error = std::string("accept: ") + std::strerror(errno);
    return UniqueFd();
  }
}

// The limit applies to each candidate address separately, not to the whole call. Names are
// refused, "localhost" included, since only Open translates it.
UniqueFd TcpConnect(const std::string& address, const std::string& port, int timeout_millis,
                    std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | AI_NUMERICHOST;
  addrinfo* found = nullptr;
  const int rc = getaddrinfo(address.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) {
    if (error) *error = address + ":" + port + ": " + gai_strerror(rc);
    return UniqueFd();
  }
  std::string reason = "no address";
  UniqueFd connected;
  for (const addrinfo* a = found; a && !connected.valid(); a = a->ai_next) {
    // Non-blocking from the start, or connect itself could block past the limit.
    UniqueFd fd(
        socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol));
    if (!fd.valid()) {
      reason = std::strerror(errno);
      continue;
    }
    reason = ConnectWithin(fd.get(), *a, timeout_millis);
    // An empty reason means success, and a valid descriptor ends the loop.
    if (reason.empty()) connected = std::move(fd);
  }
  freeaddrinfo(found);
  if (!connected.valid()) {
    if (error) *error = address + ":" + port + ": " + reason;
    return connected;
  }
  SetCallerOptions(connected.get());
  return connected;
}

}  // namespace platform
