/*
 * Serves the console over HTTP and keeps each open page's WebSocket up to date with the doors. The
 * core accepts sockets and gives each to an HTTP connection, which answers requests in turn or,
 * once an upgrade is approved, hands its socket to a page link. Door events travel the other way:
 * the core passes them to the page links, which mark what is due and send it when no write is
 * running. Connections and pages stay alive through the shared pointers in their pending handlers,
 * while the core lists them by raw pointer. This state has no locks, so everything must run on the
 * io_context's one thread.
 */
#include "web/server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>

#include "web/assets.h"
#include "web/screen_ansi.h"

namespace web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

namespace {

constexpr std::string_view kCookie = "portico_session";
constexpr size_t kHeaderLimit = 8 * 1024;
constexpr size_t kBodyLimit = 4 * 1024;
constexpr size_t kPageMessageLimit = 8 * 1024;
// Applies separately to reading a request and to writing its answer. The read limit also covers
// the wait between requests, so an idle kept-alive connection is closed after it.
constexpr auto kRequestTimeout = std::chrono::seconds(30);

// Headers of every answer: nothing is framed, sniffed or cached, and no other
// site learns an address of this one (a same-origin referrer keeps the Origin
// header on the login form, which "no-referrer" would make "null").
void SetCommonHeaders(Response& res) {
  res.set(http::field::server, "portico-console");
  res.set(http::field::cache_control, "no-store");
  res.set("X-Content-Type-Options", "nosniff");
  res.set("X-Frame-Options", "DENY");
  res.set("Referrer-Policy", "same-origin");
  // xterm.js sets styles on its elements, so inline styles are allowed.
  res.set("Content-Security-Policy",
          "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
          "connect-src 'self'; img-src 'self' data:; form-action 'self'; "
          "frame-ancestors 'none'; base-uri 'none'");
}

// Keep-alive follows the request, and the connection later reads it back from the answer to decide
// whether to read again.
Response MakeResponse(const Request& req, http::status status, std::string_view type,
                      std::string body) {
  Response res{status, req.version()};
  SetCommonHeaders(res);
  res.set(http::field::content_type, type);
  res.keep_alive(req.keep_alive());
  res.body() = std::move(body);
  res.prepare_payload();
  // Cleared only after prepare_payload has set Content-Length, so HEAD reports the length GET
  // would have: a 10-byte body is announced as 10 but not sent.
  if (req.method() == http::verb::head) res.body().clear();
  return res;
}

// A steady clock, so setting the system time neither ends sessions early nor changes login waits.
int64_t SteadyNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class HttpConnection;
class PageLink;

}  // namespace

// State shared by all connections and pages. Their handlers hold shared pointers to it, so it can
// outlive the Server that made it; after Stop it must no longer touch the doors.
class Server::Core : public DoorsListener, public std::enable_shared_from_this<Core> {
 public:
  Core(asio::io_context& io, ServerOptions options, Doors& doors)
      : options_(std::move(options)), doors_(doors), acceptor_(io), retry_(io) {
    if (!options_.now) options_.now = SteadyNow;
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(options_.address, ec);
    if (ec) throw std::runtime_error("not an IP address: " + options_.address);
    const tcp::endpoint endpoint(address, options_.port);
    const std::string where = options_.address + ":" + std::to_string(options_.port);
    // Each step runs only if the ones before it succeeded, so the exception carries the first
    // error.
    acceptor_.open(endpoint.protocol(), ec);
    // Lets a restarted server bind while old connections to the port are still in TIME_WAIT.
    if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) throw std::runtime_error("cannot listen on " + where + ": " + ec.message());
  }

  // Kept apart from the constructor because Accept calls shared_from_this, which works only once a
  // shared_ptr owns the object.
  void Start() {
    doors_.SetListener(this);
    Accept();
  }

  // May be called more than once; the destructor of Server calls it again after an explicit Stop.
  void Stop() {
    if (stopped_) return;
    doors_.SetListener(nullptr);
    // Reported before stopped_ is set. From then on doors() is null, so page links destroyed later
    // do not report their own counts.
    doors_.PagesOpen(0);
    stopped_ = true;
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    retry_.cancel();
    CloseAll();
  }

  // Asks the socket itself, which is how port 0 turns into the real one. After Stop the acceptor
  // is closed and local_endpoint throws.
  uint16_t port() const { return acceptor_.local_endpoint().port(); }

  // Answers an ordinary request.
  Response Respond(const Request& req, const std::string& peer);
  // Whether a WebSocket upgrade may go on; when not, `refusal` is the answer.
  std::optional<Role> CheckUpgrade(const Request& req, Response& refusal);

  void Log(const std::string& line) {
    if (options_.log) *options_.log << "portico-console serve: " << line << std::endl;
  }

  // The doors; null once stopped, when they may be gone before the
  // connections that are still being torn down.
  Doors* doors() { return stopped_ ? nullptr : &doors_; }
  std::set<PageLink*>& pages() { return pages_; }
  std::set<HttpConnection*>& connections() { return connections_; }

  void DoorsChanged() override;
  void ScreenChanged(int pid) override;
  void DoorGone(int pid) override;

 private:
  void Accept();
  void CloseAll();
  Role SessionRole(const Request& req);
  Response Login(const Request& req, const std::string& peer, std::string_view token);
  Response LoginForm(const Request& req, http::status status, std::string_view note) {
    return MakeResponse(req, status, "text/html; charset=utf-8", LoginPage(note));
  }
  bool OriginOk(const Request& req) {
    return OriginAllowed(req[http::field::origin], req[http::field::host], options_.origins);
  }

  ServerOptions options_;
  Doors& doors_;
  tcp::acceptor acceptor_;
  asio::steady_timer retry_;
  Sessions sessions_;
  LoginLimiter limiter_;
  // Neither set owns its entries: each object inserts itself on construction and erases itself on
  // destruction.
  std::set<PageLink*> pages_;
  std::set<HttpConnection*> connections_;
  bool stopped_ = false;
};

namespace {

// One browser page's WebSocket: what it views and what it still has to be
// sent. At most one message is being written at a time; what changes
// meanwhile is only marked, and drawn afresh when the write is done.
class PageLink : public std::enable_shared_from_this<PageLink> {
 public:
  PageLink(std::shared_ptr<Server::Core> core, tcp::socket socket, Role role)
      : core_(std::move(core)), ws_(std::move(socket)), role_(role) {
    // Counted from construction, so a page still in its handshake already takes one of the
    // kMaxPages places.
    core_->pages().insert(this);
    if (Doors* doors = core_->doors()) doors->PagesOpen(core_->pages().size());
  }
  ~PageLink() {
    core_->pages().erase(this);
    if (Doors* doors = core_->doors()) doors->PagesOpen(core_->pages().size());
  }

  // The upgrade request was already read by the HTTP connection, so it is passed in rather than
  // read from the socket. Nothing is sent to the page until the handshake succeeds and open_ is
  // set.
  void Accept(Request req) {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(http::field::server, "portico-console"); }));
    ws_.read_message_max(kPageMessageLimit);
    ws_.async_accept(req, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return;
      self->open_ = true;
      self->Read();
      self->Pump();
    });
  }

  void Close() {
    if (!open_) return;
    // Cleared first, so that no new message is started once the close is under way.
    open_ = false;
    ws_.async_close(websocket::close_code::going_away,
                    [self = shared_from_this()](beast::error_code) {});
  }

  void ListChanged() {
    nodes_due_ = true;
    Pump();
  }
  void ScreenChanged(int pid) {
    if (pid != viewing_) return;
    screen_due_ = true;
    Pump();
  }
  // Forgetting the pid here keeps NextMessage from asking for the screen of a door that has ended;
  // the pid moves to gone_ until the page has been told.
  void Gone(int pid) {
    if (pid != viewing_) return;
    viewing_ = 0;
    gone_ = pid;
    Pump();
  }

 private:
  // Keeps one read pending and starts the next after each message. On an error none is started, so
  // this handler's hold on the page ends and the page can be destroyed.
  void Read() {
    ws_.async_read(in_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) {
        self->open_ = false;
        return;
      }
      const std::string text = beast::buffers_to_string(self->in_.data());
      self->in_.consume(self->in_.size());
      // Binary messages are dropped without closing the page.
      if (self->ws_.got_text()) self->Handle(text);
      self->Read();
    });
  }

  void Handle(std::string_view text) {
    const std::optional<PageCommand> command = ParsePageCommand(text);
    Doors* doors = core_->doors();
    if (!command || !doors) return;
    switch (command->kind) {
      case PageCommand::Kind::kView:
        viewing_ = command->pid;
        // The page's terminal may show another door or nothing, so sent_ is no basis for a diff
        // and the first screen must be drawn whole.
        full_due_ = true;
        screen_due_ = true;
        // A notice still waiting about the earlier door is dropped, since the page has moved on.
        gone_ = 0;
        Pump();
        return;
      case PageCommand::Kind::kLeave:
        viewing_ = 0;
        return;
      case PageCommand::Kind::kKeys:
        // The role is enforced here, whatever the page itself offers: keys and answers from a
        // read-only session are ignored without a reply.
        if (role_ == Role::kFull) doors->SendKeys(command->pid, command->keys);
        return;
      case PageCommand::Kind::kAnswer:
        if (role_ == Role::kFull) doors->Answer(command->pid);
        return;
    }
  }

  // The next message due, if any; the marks it covers are cleared.
  std::optional<std::string> NextMessage() {
    Doors* doors = core_->doors();
    if (!doors) return std::nullopt;
    // The order matters: the greeting goes first, then the door list, then the end of a door, then
    // its screen. As nodes_due_ starts true, a new page gets the list right after the greeting.
    if (!hello_sent_) {
      hello_sent_ = true;
      return HelloMessage(role_ != Role::kFull);
    }
    if (nodes_due_) {
      nodes_due_ = false;
      return NodesMessage(doors->List());
    }
    if (gone_) {
      const int pid = std::exchange(gone_, 0);
      return GoneMessage(pid);
    }
    while (viewing_ && screen_due_) {
      screen_due_ = false;
      const ScreenImage* screen = doors->ScreenOf(viewing_);
      // full_due_ is left set when there is no screen yet, so the first one that appears is still
      // drawn whole.
      if (!screen) break;
      const bool full = std::exchange(full_due_, false);
      // The diff is made against the last screen sent, not the last one that changed. If a door
      // changes five times during one write, the page gets a single message leading from sent_ to
      // the newest screen.
      std::string escapes = full ? DrawScreen(*screen) : DrawChanges(sent_, *screen);
      // Updated before the write has finished, which holds because messages arrive in order and a
      // failed write ends the page.
      sent_ = *screen;
      if (escapes.empty()) break;
      return ScreenMessage(viewing_, full, escapes);
    }
    return std::nullopt;
  }

  // Called after every change and again when a write ends, so a mark set during a write is picked
  // up then. Calling it with nothing due does no harm.
  void Pump() {
    if (!open_ || writing_) return;
    std::optional<std::string> message = NextMessage();
    if (!message) return;
    // Moved to a member because the buffer given to async_write must stay valid and unchanged
    // until the handler runs.
    out_ = std::move(*message);
    writing_ = true;
    ws_.text(true);
    ws_.async_write(asio::buffer(out_), [self = shared_from_this()](beast::error_code ec, size_t) {
      self->writing_ = false;
      if (ec) {
        self->open_ = false;
        return;
      }
      self->out_.clear();
      // Gives the memory back, so an idle page does not hold on to the size of its last full
      // screen.
      self->out_.shrink_to_fit();
      self->Pump();
    });
  }

  std::shared_ptr<Server::Core> core_;
  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer in_;
  Role role_;
  bool open_ = false;
  bool writing_ = false;
  std::string out_;
  bool hello_sent_ = false;
  bool nodes_due_ = true;
  int viewing_ = 0;
  bool screen_due_ = false;
  bool full_due_ = false;
  int gone_ = 0;
  platform::console_protocol::ScreenImage sent_;  // what the page's terminal shows
};

// One HTTP connection: requests answered in turn until it closes or
// upgrades to a page's WebSocket.
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
 public:
  HttpConnection(std::shared_ptr<Server::Core> core, tcp::socket socket)
      : core_(std::move(core)), stream_(std::move(socket)) {
    // The client may already have gone; peer_ then stays empty instead of the constructor
    // throwing.
    boost::system::error_code ec;
    const tcp::endpoint remote = stream_.socket().remote_endpoint(ec);
    if (!ec) peer_ = remote.address().to_string();
    core_->connections().insert(this);
  }
  ~HttpConnection() { core_->connections().erase(this); }

  void Read() {
    // A Beast parser serves for one message only, so each request gets a new one and its limits
    // are set again. buffer_ is kept, as it may already hold the start of the next request.
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(kBodyLimit);
    stream_.expires_after(kRequestTimeout);
    http::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, size_t) { self->OnRead(ec); });
  }

  void Close() {
    boost::system::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

 private:
  void OnRead(beast::error_code ec) {
    // The client closed between requests or was too slow, so there is nothing to answer.
    if (ec == http::error::end_of_stream || ec == beast::error::timeout) return Close();
    if (ec) {
      // A request over the limits, or not HTTP at all.
      Request bad;
      // 11 means HTTP/1.1. With keep-alive off, Write closes afterwards, since after a failed
      // parse the start of the next request cannot be found.
      bad.version(11);
      bad.keep_alive(false);
      Write(MakeResponse(bad, http::status::bad_request, "text/plain", "bad request\n"));
      return;
    }
    Request req = parser_->release();
    if (websocket::is_upgrade(req)) return Upgrade(std::move(req));
    Write(core_->Respond(req, peer_));
  }

  // On success the socket moves to the page link. No operation is left pending here, so this
  // connection is destroyed when the handler returns and frees its place under
  // kMaxHttpConnections.
  void Upgrade(Request req) {
    Response refusal;
    const std::optional<Role> role = core_->CheckUpgrade(req, refusal);
    if (!role) return Write(std::move(refusal));
    // The WebSocket stream has timeouts of its own, and the HTTP deadline would otherwise cut off
    // a healthy page.
    stream_.expires_never();
    auto page = std::make_shared<PageLink>(core_, stream_.release_socket(), *role);
    page->Accept(std::move(req));
  }

  void Write(Response res) {
    // async_write refers to the response until it is done, so it lives in a member. The next read
    // starts only afterwards, which keeps answers in the order of their requests.
    res_ = std::move(res);
    stream_.expires_after(kRequestTimeout);
    http::async_write(stream_, res_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec || !self->res_.keep_alive()) return self->Close();
      self->Read();
    });
  }

  std::shared_ptr<Server::Core> core_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  Response res_;
  std::string peer_;
};

}  // namespace

// Keeps one accept pending; each completed one starts the next, at once or after the retry delay.
void Server::Core::Accept() {
  acceptor_.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !self->acceptor_.is_open()) return;
    if (ec) {
      // Out of descriptors or memory: wait a little rather than spin.
      self->retry_.expires_after(std::chrono::milliseconds(100));
      self->retry_.async_wait([self](beast::error_code wait_ec) {
        // Stop cancels the timer, but it may have expired already with its handler queued, so the
        // acceptor is checked too.
        if (!wait_ec && self->acceptor_.is_open()) self->Accept();
      });
      return;
    }
    // Over the limit the socket is closed without an answer, and accepting goes on.
    if (self->connections_.size() >= kMaxHttpConnections) {
      boost::system::error_code ignored;
      socket.close(ignored);
    } else {
      std::make_shared<HttpConnection>(self, std::move(socket))->Read();
    }
    self->Accept();
  });
}

void Server::Core::CloseAll() {
  // Loops over copies, because an object destroyed on the way would erase itself from the set
  // being walked.
  for (HttpConnection* connection : std::set<HttpConnection*>(connections_))
    connection->Close();
  for (PageLink* page : std::set<PageLink*>(pages_))
    page->Close();
}

Role Server::Core::SessionRole(const Request& req) {
  const std::optional<std::string> id = CookieValue(req[http::field::cookie], kCookie);
  return id ? sessions_.Find(*id, options_.now()) : Role::kNone;
}

// Serves both the form and the link with a token. The wait is checked before the token, so during
// it even the right token is refused.
Response Server::Core::Login(const Request& req, const std::string& peer, std::string_view token) {
  const int64_t now = options_.now();
  const int64_t wait = limiter_.WaitFor(peer, now);
  if (wait > 0) {
    // Rounds up to whole seconds: 1 ms gives 1 and 1500 ms gives 2, so the client is never told to
    // return too early.
    const int64_t seconds = (wait + 999) / 1000;
    Response res =
        LoginForm(req, http::status::too_many_requests,
                  "Too many wrong tokens: try again in " + std::to_string(seconds) + " seconds.");
    res.set(http::field::retry_after, std::to_string(seconds));
    return res;
  }
  const Role role = options_.tokens.Check(token);
  if (role == Role::kNone) {
    limiter_.Failed(peer, now);
    Log("wrong token from " + peer);
    return LoginForm(req, http::status::unauthorized, "Wrong token.");
  }
  limiter_.Succeeded(peer);
  std::string cookie = std::string(kCookie) + "=" + sessions_.Open(role, now) +
                       "; Path=/; HttpOnly; SameSite=Strict";
  // Added only when a proxy reports HTTPS, since browsers generally reject a Secure cookie over
  // plain HTTP.
  if (req["X-Forwarded-Proto"] == "https") cookie += "; Secure";
  Response res;
  if (req.method() == http::verb::post) {
    // 303 makes the browser fetch "/" with GET, so a reload does not submit the token again.
    res = MakeResponse(req, http::status::see_other, "text/plain", "");
    res.set(http::field::location, "/");
  } else {
    res = MakeResponse(req, http::status::ok, "text/html; charset=utf-8", std::string(EnterPage()));
  }
  res.set(http::field::set_cookie, cookie);
  return res;
}

Response Server::Core::Respond(const Request& req, const std::string& peer) {
  const http::verb method = req.method();
  if (method != http::verb::get && method != http::verb::head && method != http::verb::post)
    return MakeResponse(req, http::status::method_not_allowed, "text/plain", "not allowed\n");
  const std::string_view target = req.target();
  const std::string_view path = PathOf(target);
  if (method == http::verb::post) {
    // Forms come from this server's own pages only.
    if (!OriginOk(req) && !req[http::field::origin].empty())
      return MakeResponse(req, http::status::forbidden, "text/plain", "foreign origin\n");
    if (path == "/login") return Login(req, peer, FormValue(req.body(), "token").value_or(""));
    if (path == "/logout") {
      const std::optional<std::string> id = CookieValue(req[http::field::cookie], kCookie);
      // Logging out without a session still redirects and clears the cookie.
      if (id) sessions_.Close(*id);
      Response res = MakeResponse(req, http::status::see_other, "text/plain", "");
      res.set(http::field::location, "/");
      // Max-Age=0 deletes the cookie, provided name and path match those set at login.
      res.set(http::field::set_cookie,
              std::string(kCookie) + "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0");
      return res;
    }
    return MakeResponse(req, http::status::not_found, "text/plain", "not found\n");
  }
  if (path == "/") {
    const std::optional<std::string> token = FormValue(QueryOf(target), "token");
    if (token) return Login(req, peer, *token);
  }
  // Checked before the asset lookup, so without a session known and unknown paths both get the
  // login form.
  if (SessionRole(req) == Role::kNone)
    return LoginForm(req, http::status::unauthorized, "Log in with the console's token.");
  const Asset* asset = FindAsset(path);
  if (!asset) return MakeResponse(req, http::status::not_found, "text/plain", "not found\n");
  return MakeResponse(req, http::status::ok, asset->content_type, std::string(asset->body));
}

// Path, origin, session and page limit are checked in that order, and the first failure fills
// refusal. When a role is returned, refusal is left untouched.
std::optional<Role> Server::Core::CheckUpgrade(const Request& req, Response& refusal) {
  if (PathOf(req.target()) != "/ws") {
    refusal = MakeResponse(req, http::status::not_found, "text/plain", "not found\n");
    return std::nullopt;
  }
  // A form post without an Origin header is let through, but here OriginOk alone decides.
  if (!OriginOk(req)) {
    Log("WebSocket from a foreign origin refused");
    refusal = MakeResponse(req, http::status::forbidden, "text/plain", "foreign origin\n");
    return std::nullopt;
  }
  const Role role = SessionRole(req);
  if (role == Role::kNone) {
    refusal = MakeResponse(req, http::status::unauthorized, "text/plain", "log in first\n");
    return std::nullopt;
  }
  if (pages_.size() >= kMaxPages) {
    refusal =
        MakeResponse(req, http::status::service_unavailable, "text/plain", "too many pages\n");
    return std::nullopt;
  }
  return role;
}

// The set can be walked directly: pages only mark and start writes here, and Asio runs completion
// handlers later, so no page is destroyed during the loop.
void Server::Core::DoorsChanged() {
  for (PageLink* page : pages_)
    page->ListChanged();
}

void Server::Core::ScreenChanged(int pid) {
  for (PageLink* page : pages_)
    page->ScreenChanged(pid);
}

void Server::Core::DoorGone(int pid) {
  for (PageLink* page : pages_)
    page->Gone(pid);
}

Server::Server(asio::io_context& io, ServerOptions options, Doors& doors)
    : core_(std::make_shared<Core>(io, std::move(options), doors)) {
  core_->Start();
}

// Handlers still queued may keep the core alive beyond this point; Stop makes sure they no longer
// reach the doors.
Server::~Server() {
  core_->Stop();
}

uint16_t Server::port() const {
  return core_->port();
}

void Server::Stop() {
  core_->Stop();
}

}  // namespace web
