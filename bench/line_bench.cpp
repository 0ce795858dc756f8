// Streams 1 MB through COM1's transmit register to a socket pair whose peer
// reads as fast as it can, the way the serial driver feeds the UART, and
// reports bytes per second and write system calls per KB (the aim: one
// write per 4 KB while the peer keeps up).
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <thread>

#include "platform/host/clock.h"
#include "platform/host/stream_line.h"
#include "platform/machine.h"
#include "platform/pc/uart.h"

namespace {

constexpr size_t kMegabyte = 1 << 20;
constexpr uint16_t kCom1 = 0x3F8;

void BM_UartToSocket(benchmark::State& state) {
  uint64_t writes = 0;
  for (auto _ : state) {
    auto machine = std::make_unique<platform::Machine>(std::make_unique<platform::RealClock>());
    int fds[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
    auto line = std::make_unique<platform::StreamLine>(fds[0], fds[0], true);
    platform::StreamLine* stream = line.get();
    machine->AttachLine(0, std::move(line));
    std::thread reader([peer = fds[1]] {
      char buffer[65536];
      size_t got = 0;
      while (got < kMegabyte) {
        const ssize_t n = read(peer, buffer, sizeof buffer);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
      }
    });
    for (size_t i = 0; i < kMegabyte; ++i) {
      while (!(machine->In(kCom1 + platform::kUartLineStatus) & platform::kLsrTransmitterEmpty))
        machine->Idle();
      machine->Out(kCom1, static_cast<uint8_t>(i));
    }
    stream->Flush();
    while (stream->pending_output() > 0)
      machine->Idle();
    writes += stream->write_calls();
    reader.join();
    close(fds[1]);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMegabyte));
  state.counters["writes_per_KB"] =
      static_cast<double>(writes) * 1024 / static_cast<double>(state.iterations() * kMegabyte);
}
BENCHMARK(BM_UartToSocket)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
