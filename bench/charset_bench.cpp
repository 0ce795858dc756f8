// Output through a caller's line in UTF-8 against the same line in CP437:
// 1 MB of display-file text (colour sequences, box lines, shading, accented
// letters and plain words) through COM1's transmit register to a socket
// pair whose peer reads as fast as it can. Each run streams the text both
// ways in turn in the same process; `utf8_vs_cp437` is the UTF-8 line's
// bytes per second as a share of the CP437 line's (the aim: 0.9 or more).
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/host/clock.h"
#include "platform/host/stream_line.h"
#include "platform/machine.h"
#include "platform/pc/uart.h"

namespace {

constexpr size_t kMegabyte = 1 << 20;
constexpr uint16_t kCom1 = 0x3F8;

std::string DisplayText() {
  const std::string row =
      "\x1b[1;36m\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xBB\x1b[0m \xB0\xB1\xB2\xDB Caf\x82 cr\x8Ame "
      "\x1b[33mPress any key\x1b[0m \xC4\xC4\xC4\xC4\r\n";
  std::string text;
  while (text.size() < kMegabyte)
    text += row;
  text.resize(kMegabyte);
  return text;
}

// Seconds to stream `text` through a line with `options`.
double Stream(const std::string& text, const platform::LineOptions& options) {
  auto machine = std::make_unique<platform::Machine>(std::make_unique<platform::RealClock>());
  int fds[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
  auto line = std::make_unique<platform::StreamLine>(fds[0], fds[0], true, options);
  platform::StreamLine* stream = line.get();
  machine->AttachLine(0, std::move(line));
  std::thread reader([peer = fds[1]] {
    char buffer[65536];
    while (read(peer, buffer, sizeof buffer) > 0) {
    }
  });
  const auto start = std::chrono::steady_clock::now();
  for (const char c : text) {
    while (!(machine->In(kCom1 + platform::kUartLineStatus) & platform::kLsrTransmitterEmpty))
      machine->Idle();
    machine->Out(kCom1, static_cast<uint8_t>(c));
  }
  stream->Flush();
  while (stream->pending_output() > 0)
    machine->Idle();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  machine.reset();  // closes the line: the reader sees the end
  reader.join();
  close(fds[1]);
  return seconds;
}

void BM_Utf8AgainstCp437Output(benchmark::State& state) {
  const std::string text = DisplayText();
  double cp437 = 0;
  double utf8 = 0;
  for (auto _ : state) {
    cp437 += Stream(text, {});
    utf8 += Stream(text, {.charset = platform::CallerCharset::kUtf8});
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * kMegabyte));
  state.counters["utf8_vs_cp437"] = cp437 / utf8;
}
BENCHMARK(BM_Utf8AgainstCp437Output)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
