// The web console's HTTP and WebSocket server (Boost.Beast), on one thread
// with the io_context it is given.
//
// Pages and their files are served only to a logged-in browser: a request
// with neither a valid session cookie nor the token gets 401 and a login
// form. `/?token=T` or the form trade the token for a session cookie
// (HttpOnly, SameSite=Strict); wrong tokens are rate-limited per address.
// `/ws` upgrades to the page's WebSocket only for a session and an Origin
// that names this server. Each page gets at most one message in flight: a
// slow page misses intermediate screens and gets the latest one whole, so
// memory does not grow with what it has not read. The token is never
// logged.
#ifndef PORTICO_WEB_SERVER_H_
#define PORTICO_WEB_SERVER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "web/access.h"
#include "web/doors.h"

namespace boost::asio {
class io_context;
}

namespace web {

struct ServerOptions {
  std::string address = "127.0.0.1";
  uint16_t port = 8023;  // 0: any free port
  Tokens tokens;
  // Origins besides this server's own that pages may come from (the
  // address of a reverse proxy).
  std::vector<std::string> origins;
  // Milliseconds on a monotonic clock; tests pass their own.
  std::function<int64_t()> now;
  // Where refusals and errors are logged.
  std::ostream* log = nullptr;
};

// Pages and WebSockets at once, and at most this many of each.
inline constexpr size_t kMaxPages = 128;
inline constexpr size_t kMaxHttpConnections = 256;

class Server {
 public:
  // Listens at once; throws std::runtime_error naming the address when it
  // cannot.
  Server(boost::asio::io_context& io, ServerOptions options, Doors& doors);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // The port listened on (the one chosen when 0 was asked for).
  uint16_t port() const;
  // Stops accepting and closes every connection.
  void Stop();

  class Core;

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace web

#endif  // PORTICO_WEB_SERVER_H_
