// The web server on a real socket of 127.0.0.1, spoken to by Beast's own
// HTTP and WebSocket clients, with doors of the test's making.
#include "web/server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <future>
#include <map>
#include <sstream>
#include <thread>

#include "tests/support/vterm_screen.h"

namespace web {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

constexpr char kToken[] = "full-token-for-the-test";
constexpr char kLookToken[] = "look-token-for-the-test";

// Doors held in memory; changed only on the server's thread.
class FakeDoors : public Doors {
 public:
  std::vector<DoorEntry> List() const override { return entries; }
  // The pointer leads into `screens` and stays good until that entry is erased. Null means the
  // door has no screen.
  const platform::console_protocol::ScreenImage* ScreenOf(int pid) const override {
    auto it = screens.find(pid);
    return it == screens.end() ? nullptr : &it->second;
  }
  // Keys and answers go into one string per pid, so a test can check their order as well as their
  // content.
  void SendKeys(int pid, std::string_view keys) override { typed[pid] += std::string(keys); }
  void Answer(int pid) override { typed[pid] += "<answer>"; }
  // Change `entries` first and then call this: the listener is told that something changed, not
  // what. TellScreen follows the same rule. Without a listener both do nothing.
  void Tell() {
    if (listener()) listener()->DoorsChanged();
  }
  void TellScreen(int pid) {
    if (listener()) listener()->ScreenChanged(pid);
  }

  std::vector<DoorEntry> entries;
  std::map<int, platform::console_protocol::ScreenImage> screens;
  std::map<int, std::string> typed;
};

struct Answer {
  http::status status;
  std::string body;
  std::map<std::string, std::string> headers;
  // Names are compared with their case, so a test must spell a header as the server sends it. A
  // missing header reads as empty; use `headers.count` where that difference matters.
  std::string Header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
  }
};

// The server runs on its own thread while the tests act as blocking clients on the main one.
// Whatever both sides touch, such as doors_, is reached through OnServer.
class WebServerTest : public testing::Test {
 protected:
  WebServerTest() {
    doors_.entries = {{101, 1, "BELLHOP", "Ann Lee", "PCBoard", "waiting", "", 42, 0, 0}};
    platform::console_protocol::ScreenImage screen;
    const std::string text = "Hello from node 1";
    for (size_t i = 0; i < text.size(); ++i)
      screen.cells[2][i] = {static_cast<uint8_t>(text[i]), 0x1e};
    doors_.screens[101] = screen;
    ServerOptions options;
    options.address = "127.0.0.1";
    // Port 0 lets the system pick a free one, so parallel runs do not collide. The real number is
    // asked from the server afterwards.
    options.port = 0;
    options.tokens = {kToken, kLookToken};
    // Called on the server's thread and changed by the tests, hence the atomic. The clock stands
    // at 1000 until a test moves it, so delays need no real waiting.
    options.now = [this] { return now_.load(); };
    options.log = &log_;
    server_ = std::make_unique<Server>(io_, std::move(options), doors_);
    port_ = server_->port();
    host_ = "127.0.0.1:" + std::to_string(port_);
    // Started last: from here on the doors and the server belong to the other thread.
    thread_ = std::thread([this] { io_.run(); });
  }
  ~WebServerTest() override {
    // Stop runs on the server's thread, and OnServer waits for it. Then the loop is ended and the
    // thread joined before any member is destroyed; a std::thread still joinable at its
    // destruction would end the program.
    OnServer([this] { server_->Stop(); });
    io_.stop();
    thread_.join();
  }

  // Runs `f` on the server's thread and waits for it.
  template <typename F>
  void OnServer(F f) {
    // The lambda may capture by reference because this function does not return before it has run.
    // The wait also makes what `f` wrote visible to the caller. Called from the server's thread
    // itself, it would wait forever.
    std::promise<void> done;
    asio::post(io_, [&] {
      f();
      done.set_value();
    });
    done.get_future().wait();
  }

  Answer Send(http::verb method, const std::string& target,
              const std::map<std::string, std::string>& headers = {}, std::string body = "") {
    // Each request has its own connection and io_context, so nothing but the headers given links
    // one request to the next.
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), port_});
    http::request<http::string_body> req{method, target, 11};
    req.set(http::field::host, host_);
    // Set after Host, so a test could replace that as well. `set` overwrites a header of the same
    // name.
    for (const auto& [name, value] : headers)
      req.set(name, value);
    req.body() = std::move(body);
    // Fills in Content-Length from the body, so it must come after the body is set.
    req.prepare_payload();
    http::write(socket, req);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(socket, buffer, res);
    Answer answer{res.result(), res.body(), {}};
    for (const auto& field : res)
      answer.headers[std::string(field.name_string())] = field.value();
    return answer;
  }

  // The cookie a login with `token` gives.
  std::string LogIn(const std::string& token) {
    const Answer answer = Send(http::verb::get, "/?token=" + token);
    EXPECT_EQ(answer.status, http::status::ok);
    const std::string cookie = answer.Header("Set-Cookie");
    // Keeps the name=value pair before the first semicolon, which is the part a browser sends
    // back. The attributes after it are for the browser alone.
    return cookie.substr(0, cookie.find(';'));
  }

  using Ws = websocket::stream<tcp::socket>;
  // A page's WebSocket; null when the handshake fails.
  std::unique_ptr<Ws> OpenPage(asio::io_context& io, const std::string& cookie,
                               const std::string& origin) {
    auto ws = std::make_unique<Ws>(io);
    ws->next_layer().connect({asio::ip::make_address("127.0.0.1"), port_});
    // The decorator is called while the handshake below builds its request, when the captured
    // references are still alive. An empty cookie or origin leaves the header out altogether.
    ws->set_option(websocket::stream_base::decorator([&](websocket::request_type& req) {
      if (!cookie.empty()) req.set(http::field::cookie, cookie);
      if (!origin.empty()) req.set(http::field::origin, origin);
    }));
    websocket::response_type res;
    beast::error_code ec;
    // The form with an error code is used because a refused handshake is an expected result here
    // and must not throw.
    ws->handshake(res, host_, "/ws", ec);
    if (ec) return nullptr;
    return ws;
  }

  // Waits for one whole message. When the connection is closed instead, the read throws and the
  // test fails.
  static std::string ReadText(Ws& ws) {
    beast::flat_buffer buffer;
    ws.read(buffer);
    return beast::buffers_to_string(buffer.data());
  }

  // What a browser sends from a page of this server: the scheme and the Host value with its port,
  // without a final slash.
  std::string Origin() const { return "http://" + host_; }

  // The server holds on to the io_context, the doors, the clock and the log, so they are declared
  // before it and destroyed after it.
  asio::io_context io_;
  FakeDoors doors_;
  std::atomic<int64_t> now_{1000};
  std::ostringstream log_;
  std::unique_ptr<Server> server_;
  uint16_t port_ = 0;
  std::string host_;
  std::thread thread_;
};

TEST_F(WebServerTest, WithoutTokenOrCookieEveryPathIsALoginForm) {
  for (const char* path : {"/", "/app.js", "/xterm/xterm.js", "/nothing", "/?tok=x"}) {
    const Answer answer = Send(http::verb::get, path);
    EXPECT_EQ(answer.status, http::status::unauthorized) << path;
    EXPECT_NE(answer.body.find("<form method=\"post\" action=\"/login\">"), std::string::npos);
    // The form must give away nothing of the application behind it. "/?tok=x" shows that a
    // parameter of another name is not taken for a token.
    EXPECT_EQ(answer.body.find("xterm"), std::string::npos) << path;
  }
  // A well-formed cookie that no login handed out counts as no cookie.
  EXPECT_EQ(Send(http::verb::get, "/", {{"Cookie", "portico_session=0123"}}).status,
            http::status::unauthorized);
  // The method is refused with 405 even without a login, where a GET would get the form.
  EXPECT_EQ(Send(http::verb::put, "/").status, http::status::method_not_allowed);
}

TEST_F(WebServerTest, TheTokenInTheUrlGivesAStrictHttpOnlyCookieThatOpensThePages) {
  const Answer login = Send(http::verb::get, "/?token=" + std::string(kToken));
  // A login by URL answers 200 with a page that refreshes itself, while the form login in the next
  // test answers with a redirect.
  ASSERT_EQ(login.status, http::status::ok);
  const std::string set_cookie = login.Header("Set-Cookie");
  EXPECT_TRUE(set_cookie.starts_with("portico_session=")) << set_cookie;
  EXPECT_NE(set_cookie.find("; HttpOnly"), std::string::npos) << set_cookie;
  EXPECT_NE(set_cookie.find("; SameSite=Strict"), std::string::npos) << set_cookie;
  EXPECT_NE(set_cookie.find("; Path=/"), std::string::npos) << set_cookie;
  // The cookie carries a session of its own, so the token cannot be read from it.
  EXPECT_EQ(set_cookie.find(kToken), std::string::npos);
  EXPECT_EQ(set_cookie.find("Secure"), std::string::npos);  // plain HTTP
  EXPECT_NE(login.body.find("http-equiv=\"refresh\""), std::string::npos);
  // The token stands in this page's URL. The policy keeps that URL from going to other sites as a
  // referrer, and no-store keeps the answer out of caches.
  EXPECT_EQ(login.Header("Referrer-Policy"), "same-origin");
  EXPECT_EQ(login.Header("Cache-Control"), "no-store");

  const std::string cookie = set_cookie.substr(0, set_cookie.find(';'));
  const struct {
    const char* path;
    const char* type;
    const char* holds;
  } files[] = {
      {"/", "text/html; charset=utf-8", "id=\"terminal\""},
      {"/app.js", "text/javascript; charset=utf-8", "new Terminal("},
      {"/app.css", "text/css; charset=utf-8", "#terminal"},
      {"/xterm/xterm.js", "text/javascript; charset=utf-8", "Terminal"},
      {"/xterm/xterm.css", "text/css; charset=utf-8", ".xterm"},
  };
  for (const auto& f : files) {
    // Another cookie is put in front, so the session has to be found among several and not just at
    // the start of the header.
    const Answer answer = Send(http::verb::get, f.path, {{"Cookie", "a=b; " + cookie}});
    EXPECT_EQ(answer.status, http::status::ok) << f.path;
    EXPECT_EQ(answer.Header("Content-Type"), f.type) << f.path;
    EXPECT_NE(answer.body.find(f.holds), std::string::npos) << f.path;
    EXPECT_NE(answer.Header("Content-Security-Policy").find("frame-ancestors 'none'"),
              std::string::npos);
  }
  // The client sends the path as written, without resolving the dots, so the server itself has to
  // answer it.
  EXPECT_EQ(Send(http::verb::get, "/../etc/passwd", {{"Cookie", cookie}}).status,
            http::status::not_found);
  // Behind a TLS proxy the cookie is Secure too.
  const Answer proxied =
      Send(http::verb::get, "/?token=" + std::string(kToken), {{"X-Forwarded-Proto", "https"}});
  EXPECT_NE(proxied.Header("Set-Cookie").find("; Secure"), std::string::npos);
}

TEST_F(WebServerTest, TheLoginFormTradesTheTokenAndLogoutEndsTheSession) {
  const Answer login =
      Send(http::verb::post, "/login",
           {{"Origin", Origin()}, {"Content-Type", "application/x-www-form-urlencoded"}},
           "token=" + std::string(kToken));
  // 303 makes the browser fetch the next page with GET, so reloading that page does not post the
  // token again.
  ASSERT_EQ(login.status, http::status::see_other);
  EXPECT_EQ(login.Header("Location"), "/");
  std::string cookie = login.Header("Set-Cookie");
  cookie = cookie.substr(0, cookie.find(';'));
  EXPECT_EQ(Send(http::verb::get, "/", {{"Cookie", cookie}}).status, http::status::ok);

  // A form posted from another site's page is refused, whatever it holds.
  EXPECT_EQ(Send(http::verb::post, "/login", {{"Origin", "http://evil.example"}},
                 "token=" + std::string(kToken))
                .status,
            http::status::forbidden);

  // Logout has two halves: Max-Age=0 makes the browser drop its cookie, and the server forgets the
  // session. The old cookie is sent once more below to prove the second half.
  const Answer logout =
      Send(http::verb::post, "/logout", {{"Origin", Origin()}, {"Cookie", cookie}});
  EXPECT_EQ(logout.status, http::status::see_other);
  EXPECT_NE(logout.Header("Set-Cookie").find("Max-Age=0"), std::string::npos);
  EXPECT_EQ(Send(http::verb::get, "/", {{"Cookie", cookie}}).status, http::status::unauthorized);
}

TEST_F(WebServerTest, WrongTokensAreRateLimitedAndNeverLogged) {
  // The clock stands still during these tries, so all of them count at the same moment. Each is
  // still answered as a plain wrong token.
  for (int i = 0; i < LoginLimiter::kFreeFailures; ++i) {
    const Answer answer = Send(http::verb::get, "/?token=wrong-guess-number-" + std::to_string(i));
    EXPECT_EQ(answer.status, http::status::unauthorized) << i;
    EXPECT_NE(answer.body.find("Wrong token."), std::string::npos);
  }
  // Now even the right token waits.
  const Answer held = Send(http::verb::get, "/?token=" + std::string(kToken));
  EXPECT_EQ(held.status, http::status::too_many_requests);
  EXPECT_EQ(held.Header("Retry-After"), "1");
  EXPECT_EQ(held.headers.count("Set-Cookie"), 0u);
  // Moving the clock by exactly the first delay is enough for the next try to be judged again.
  now_ += LoginLimiter::kFirstDelay;
  EXPECT_EQ(Send(http::verb::get, "/?token=" + std::string(kToken)).status, http::status::ok);

  const std::string log = log_.str();
  EXPECT_NE(log.find("wrong token from 127.0.0.1"), std::string::npos) << log;
  // The log names the address of a wrong login but holds neither the guess nor the real token.
  EXPECT_EQ(log.find("wrong-guess"), std::string::npos) << log;
  EXPECT_EQ(log.find(kToken), std::string::npos) << log;
}

TEST_F(WebServerTest, BadRequestsAreRefusedAndTheServerGoesOn) {
  {
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), port_});
    // Written as raw bytes, with one header of 20000 characters. The server must answer this with
    // 400, not just hang up, because the read below expects a response.
    const std::string huge =
        "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(20000, 'a') + "\r\n\r\n";
    asio::write(socket, asio::buffer(huge));
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(socket, buffer, res);
    EXPECT_EQ(res.result(), http::status::bad_request);
  }
  // The body is too long for a login, and that decides the answer before any token is looked for.
  EXPECT_EQ(Send(http::verb::post, "/login", {}, std::string(10000, 'x')).status,
            http::status::bad_request);
  // An ordinary request afterwards shows that the server still serves.
  EXPECT_EQ(Send(http::verb::get, "/").status, http::status::unauthorized);
}

TEST_F(WebServerTest, WebSocketsNeedASessionAndThisServersOrigin) {
  const std::string cookie = LogIn(kToken);
  // The upgrade is sent through the plain HTTP client, because that shows the exact status of a
  // refusal. OpenPage can only tell success from failure.
  const std::map<std::string, std::string> upgrade = {
      {"Connection", "Upgrade"},
      {"Upgrade", "websocket"},
      {"Sec-WebSocket-Version", "13"},
      {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}};
  // `insert` keeps what is already there, so a row's own headers win over the common ones.
  auto with = [&upgrade](std::map<std::string, std::string> more) {
    more.insert(upgrade.begin(), upgrade.end());
    return more;
  };
  // Session and origin are both needed. A missing or unknown session gives 401; a good session
  // with a foreign origin, or with none, gives 403. Only the last row has both and is upgraded.
  const struct {
    std::map<std::string, std::string> headers;
    http::status status;
  } cases[] = {
      {with({{"Origin", Origin()}}), http::status::unauthorized},
      {with({{"Origin", Origin()}, {"Cookie", "portico_session=forged"}}),
       http::status::unauthorized},
      {with({{"Origin", "http://evil.example"}, {"Cookie", cookie}}), http::status::forbidden},
      {with({{"Cookie", cookie}}), http::status::forbidden},
      {with({{"Origin", Origin()}, {"Cookie", cookie}}), http::status::switching_protocols},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Send(http::verb::get, "/ws", c.headers).status, c.status)
        << (c.headers.count("Origin") ? c.headers.at("Origin") : "no origin");
  }
  EXPECT_NE(log_.str().find("foreign origin refused"), std::string::npos);
  asio::io_context io;
  // The same rule once more with a real WebSocket client, which also checks the server's handshake
  // reply.
  EXPECT_TRUE(OpenPage(io, cookie, Origin()));
  EXPECT_FALSE(OpenPage(io, cookie, "http://evil.example"));
}

TEST_F(WebServerTest, APageGetsTheListAndTheViewedScreenAndTypesAtTheDoor) {
  asio::io_context io;
  auto ws = OpenPage(io, LogIn(kToken), Origin());
  ASSERT_TRUE(ws);
  // The order is fixed: the hello first, then the list of doors, both without being asked.
  EXPECT_EQ(ReadText(*ws), R"({"type":"hello","readOnly":false})");
  const std::string nodes = ReadText(*ws);
  EXPECT_NE(nodes.find(R"("caller":"Ann Lee")"), std::string::npos) << nodes;

  // Viewing a door is answered with its whole screen, since the page has nothing yet that changes
  // could build on.
  ws->write(asio::buffer(std::string("view 101")));
  const std::string screen = ReadText(*ws);
  EXPECT_TRUE(screen.starts_with(R"({"type":"screen","pid":101,"full":true,"data":")")) << screen;

  ws->write(asio::buffer(std::string("keys 101 \x1b[21~")));
  ws->write(asio::buffer(std::string("answer 101")));
  ws->write(asio::buffer(std::string("nonsense")));
  ws->write(asio::buffer(std::string("keys 101 x")));
  // Commands are handled in turn: once the screen of a second view comes,
  // the keys before it have reached the door.
  ws->write(asio::buffer(std::string("view 101")));
  EXPECT_NE(ReadText(*ws).find(R"("full":true)"), std::string::npos);
  // The door changes: the page gets the list again.
  OnServer([this] {
    doors_.entries[0].state = "ringing";
    doors_.Tell();
  });
  EXPECT_NE(ReadText(*ws).find(R"("state":"ringing")"), std::string::npos);
  std::string typed;
  // `typed` belongs to the server's thread, so it is copied there and compared here.
  OnServer([&] { typed = doors_.typed[101]; });
  // The unknown command left no trace and did not end the connection, as the "x" sent after it
  // still arrived.
  EXPECT_EQ(typed, "\x1b[21~<answer>x");
}

TEST_F(WebServerTest, AReadOnlyPageSeesEverythingAndTypesNothing) {
  asio::io_context io;
  auto ws = OpenPage(io, LogIn(kLookToken), Origin());
  ASSERT_TRUE(ws);
  EXPECT_EQ(ReadText(*ws), R"({"type":"hello","readOnly":true})");
  ReadText(*ws);  // the list
  ws->write(asio::buffer(std::string("keys 101 hello")));
  ws->write(asio::buffer(std::string("answer 101")));
  // The view is allowed and is answered after the two commands before it. Once the screen is here,
  // they have been handled and dropped.
  ws->write(asio::buffer(std::string("view 101")));
  EXPECT_NE(ReadText(*ws).find(R"("type":"screen")"), std::string::npos);
  // Starts with text, so that an empty result can only come from the read on the server's thread.
  std::string typed = "unread";
  OnServer([&] { typed = doors_.typed[101]; });
  EXPECT_EQ(typed, "");
}

TEST_F(WebServerTest, ASlowPageGetsTheLatestScreenNotAQueue) {
  asio::io_context io;
  auto ws = OpenPage(io, LogIn(kToken), Origin());
  ASSERT_TRUE(ws);
  // Takes the hello and the list off the stream, so that the next read is the screen.
  ReadText(*ws);
  ReadText(*ws);
  ws->write(asio::buffer(std::string("view 101")));
  testing_support::VtermScreen term;
  std::string first = ReadText(*ws);
  // The page reads nothing while the door redraws its whole screen many
  // times over, far more than the socket buffers hold.
  constexpr int kRedraws = 400;
  // At some 40 KB each, 400 redraws come to about 16 MB. OnServer waits for each one, so the
  // server is told of all 400 before the page reads again.
  for (int i = 0; i < kRedraws; ++i) {
    OnServer([this, i] {
      // Colours stay below 128, which leaves the blink bit clear. The letter repeats every 26
      // redraws and the cursor row every 25, so the pair repeats only after 650 and each of the
      // 400 redraws is unmistakable.
      platform::console_protocol::ScreenImage& screen = doors_.screens[101];
      // Every cell in another colour than its neighbour: some 40 KB a screen.
      for (auto& row : screen.cells)
        for (size_t col = 0; col < row.size(); ++col)
          row[col] = {static_cast<uint8_t>('A' + i % 26), static_cast<uint8_t>((i + col) % 128)};
      screen.cursor_row = i % 25;
      doors_.TellScreen(101);
    });
  }
  auto feed = [&term](const std::string& message) {
    // The data of a screen message, with the JSON escapes of the renderer undone.
    const std::string key = "\"data\":\"";
    std::string data = message.substr(message.find(key) + key.size());
    // The data is the last value of the message, so dropping two characters removes its closing
    // quote and the brace.
    data.pop_back();
    data.pop_back();
    std::string raw;
    for (size_t i = 0; i < data.size(); ++i) {
      // Only the escape character has to be undone: the screens here hold letters and spaces,
      // which JSON leaves as they are. The step of 5 and the loop's own 1 pass the six characters
      // of the escape.
      if (data.compare(i, 6, "\\u001b") == 0) {
        raw += '\x1b';
        i += 5;
      } else {
        raw += data[i];
      }
    }
    term.Feed(raw);
  };
  // Later messages may hold changes alone, so the terminal must first show the screen they build
  // on.
  feed(first);
  // The last redraw is number 399: 399 % 26 is 9, the letter J, and 399 % 25 puts the cursor on
  // row 24.
  const char last = static_cast<char>('A' + (kRedraws - 1) % 26);
  int screens = 0;
  // Reads until the bottom row and the cursor are those of the last redraw. The count bounds the
  // loop should that picture never come.
  while (screens < kRedraws &&
         (term.RowText(24) != std::string(80, last) || term.cursor_row() != (kRedraws - 1) % 25)) {
    feed(ReadText(*ws));
    ++screens;
  }
  // A queue would have delivered about one message per redraw. Fewer than 200 means that screens
  // in between were skipped while the page was not reading.
  EXPECT_LT(screens, kRedraws / 2);
  EXPECT_EQ(term.RowText(0), std::string(80, last));
  EXPECT_EQ(term.RowText(24), std::string(80, last));
  EXPECT_EQ(term.cursor_row(), (kRedraws - 1) % 25);
}

}  // namespace
}  // namespace web
