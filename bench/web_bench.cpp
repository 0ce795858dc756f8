// The web console's memory under load: 50 pages (WebSockets of a real
// server on 127.0.0.1) each viewing one of 20 doors whose whole screens
// change over and over, the pages never reading. Reports the server's heap
// in use (mallinfo2) after the first round of changes and after many more,
// as a ratio: a bounded server holds it flat (about 1.0) whatever the pages
// fail to read; a queue per page would grow with the rounds.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <future>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "web/server.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

constexpr int kDoors = 20;
constexpr int kPages = 50;
constexpr char kToken[] = "bench-token-0123456789";

class ChangingDoors : public web::Doors {
 public:
  ChangingDoors() {
    for (int pid = 1; pid <= kDoors; ++pid) {
      entries_.push_back({pid, pid, "BELLHOP", "A Caller", "PCBoard", "waiting", "", 45, 0, 1});
      screens_[pid] = {};
    }
  }
  std::vector<web::DoorEntry> List() const override { return entries_; }
  const web::ScreenImage* ScreenOf(int pid) const override {
    auto it = screens_.find(pid);
    return it == screens_.end() ? nullptr : &it->second;
  }
  void SendKeys(int, std::string_view) override {}
  void Answer(int) override {}
  // Every cell of every door changes; the list changes too.
  void Round(int round) {
    for (auto& [pid, screen] : screens_) {
      for (auto& row : screen.cells)
        for (size_t col = 0; col < row.size(); ++col)
          row[col] = {static_cast<uint8_t>('A' + (round + col) % 26),
                      static_cast<uint8_t>((round + col) % 128)};
      if (listener()) listener()->ScreenChanged(pid);
    }
    entries_[0].minutes_left = round % 100;
    if (listener()) listener()->DoorsChanged();
  }

 private:
  std::vector<web::DoorEntry> entries_;
  std::map<int, web::ScreenImage> screens_;
};

size_t HeapInUse() {
  return mallinfo2().uordblks;
}

void BM_FiftyPagesTwentyDoorsNeverReading(benchmark::State& state) {
  const int rounds = static_cast<int>(state.range(0));
  for (auto _ : state) {
    asio::io_context io;
    ChangingDoors doors;
    web::ServerOptions options;
    options.port = 0;
    options.tokens = {kToken, ""};
    web::Server server(io, std::move(options), doors);
    const uint16_t port = server.port();
    std::thread thread([&io] {
      auto guard = asio::make_work_guard(io);
      io.run();
    });
    auto on_server = [&io](auto f) {
      std::promise<void> done;
      asio::post(io, [&] {
        f();
        done.set_value();
      });
      done.get_future().wait();
    };

    // The pages: logged in, viewing a door each, then reading nothing.
    asio::io_context client_io;
    std::vector<std::unique_ptr<websocket::stream<tcp::socket>>> pages;
    const std::string host = "127.0.0.1:" + std::to_string(port);
    std::string cookie;
    {
      tcp::socket socket(client_io);
      socket.connect({asio::ip::make_address("127.0.0.1"), port});
      http::request<http::string_body> req{http::verb::get, std::string("/?token=") + kToken, 11};
      req.set(http::field::host, host);
      http::write(socket, req);
      beast::flat_buffer buffer;
      http::response<http::string_body> res;
      http::read(socket, buffer, res);
      cookie = std::string(res[http::field::set_cookie]);
      cookie = cookie.substr(0, cookie.find(';'));
    }
    for (int i = 0; i < kPages; ++i) {
      auto ws = std::make_unique<websocket::stream<tcp::socket>>(client_io);
      ws->next_layer().connect({asio::ip::make_address("127.0.0.1"), port});
      ws->set_option(websocket::stream_base::decorator([&](websocket::request_type& req) {
        req.set(http::field::cookie, cookie);
        req.set(http::field::origin, "http://" + host);
      }));
      ws->handshake(host, "/ws");
      ws->write(asio::buffer("view " + std::to_string(1 + i % kDoors)));
      pages.push_back(std::move(ws));
    }

    on_server([&] { doors.Round(0); });
    const size_t first = HeapInUse();
    for (int round = 1; round <= rounds; ++round)
      on_server([&] { doors.Round(round); });
    const size_t last = HeapInUse();
    state.counters["heap_first_KB"] = static_cast<double>(first) / 1024;
    state.counters["heap_last_KB"] = static_cast<double>(last) / 1024;
    state.counters["heap_ratio"] = static_cast<double>(last) / static_cast<double>(first);

    pages.clear();
    on_server([&] { server.Stop(); });
    io.stop();
    thread.join();
  }
}
BENCHMARK(BM_FiftyPagesTwentyDoorsNeverReading)
    ->Arg(100)
    ->Arg(1000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
