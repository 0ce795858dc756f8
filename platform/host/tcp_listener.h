// TCP lines: waiting for one caller (`listen:ADDR:PORT`) and connecting
// to a host that holds the caller (`connect:ADDR:PORT`).
//
// Open binds and listens on a numeric address (`localhost` is 127.0.0.1; an
// empty address or `*` is every interface; port 0 any free port); Accept blocks until a caller
// connects and hands over its socket, with Nagle's delay off (output is batched already) and
// keepalive on, so a caller who vanished is noticed as a hang-up.
//
// TcpConnect connects to a numeric address within a time limit, and gives
// the socket with the same options.
#ifndef PORTICO_PLATFORM_HOST_TCP_LISTENER_H_
#define PORTICO_PLATFORM_HOST_TCP_LISTENER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "platform/unique_fd.h"

namespace platform {

class TcpListener {
 public:
  // Nothing, and the reason in `error`, when the address cannot be used.
  static std::unique_ptr<TcpListener> Open(const std::string& address, const std::string& port,
                                           std::string* error);
  explicit TcpListener(UniqueFd fd) : fd_(std::move(fd)) {}

  // Where it listens, "ADDR:PORT" ("[ADDR]:PORT" for IPv6).
  std::string Where() const;
  uint16_t port() const;
  // Blocks until a caller connects; an invalid descriptor and the reason on
  // failure.
  UniqueFd Accept(std::string* error);

 private:
  UniqueFd fd_;
};

// The connected socket, or an invalid descriptor and the reason in `error`
// ("ADDR:PORT: Connection refused", "ADDR:PORT: timed out after 5 seconds").
UniqueFd TcpConnect(const std::string& address, const std::string& port, int timeout_millis,
                    std::string* error);

}  // namespace platform

#endif  // PORTICO_PLATFORM_HOST_TCP_LISTENER_H_
