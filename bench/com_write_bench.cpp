// Streams 1 MB through the serial driver's ComWrite to COM1 bridged to a
// socket pair (the fd:N line) whose peer reads as fast as it can, writing as
// the kit's SendRemote does: wait while 4096 or more bytes are pending, queue
// the text, wait until nothing is pending. Reports bytes per second and write
// system calls per KB (the aim: one write per text, the block the driver
// sends, and one per 4 KB of a longer one, while the peer keeps up), for
// texts of one character, of a line and of 4 KB.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

#include "drivers/serial.h"
#include "platform/host/clock.h"
#include "platform/host/line_setup.h"
#include "platform/host/stream_line.h"
#include "platform/machine.h"

namespace {

constexpr size_t kMegabyte = 1 << 20;

int16_t Pending(int16_t port) {
  int16_t sent = 0, pending = 0, status = 0;
  drivers::ComTxStatus(port, sent, pending, status);
  return pending;
}

void BM_ComWriteToSocket(benchmark::State& state) {
  const size_t text_length = static_cast<size_t>(state.range(0));
  uint64_t writes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
      state.SkipWithError("socketpair");
      return;
    }
    auto previous = platform::InstallMachine(
        std::make_unique<platform::Machine>(std::make_unique<platform::RealClock>()));
    platform::Machine& machine = platform::TheMachine();
    std::string error;
    const auto wanted = platform::ParseLineSpec("fd:" + std::to_string(fds[0]), &error);
    auto line = platform::OpenLine(*wanted, "PORTICO_COM1", platform::StandardError(), &error);
    auto* stream = dynamic_cast<platform::StreamLine*>(line.get());
    if (!stream) {
      state.SkipWithError(("fd line: " + error).c_str());
      return;
    }
    machine.AttachLine(0, std::move(line));
    int16_t port = 1, baud = -1152, parity = 0, stop = 1, data = 8, status = 0;
    drivers::ComSetBuffers(port, status);
    drivers::ComOpen(port, baud, parity, stop, data, status);
    if (status != 0) {
      state.SkipWithError("ComOpen");
      return;
    }
    std::thread reader([peer = fds[1]] {
      char buffer[65536];
      size_t got = 0;
      while (got < kMegabyte) {
        const ssize_t n = read(peer, buffer, sizeof buffer);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
      }
    });
    std::string text(text_length, 'x');
    state.ResumeTiming();

    for (size_t done = 0; done < kMegabyte; done += text.size()) {
      while (Pending(port) >= 4096)
        machine.Idle();
      drivers::ComWrite(port, text, status);
      while (Pending(port) > 0)
        machine.Idle();
    }
    while (stream->pending_output() > 0)
      machine.Idle();
    reader.join();

    state.PauseTiming();
    writes += stream->write_calls();
    drivers::ComClose(port, status);
    platform::InstallMachine(std::move(previous));
    close(fds[1]);
    state.ResumeTiming();
  }
  const auto bytes = static_cast<int64_t>(state.iterations() * kMegabyte);
  state.SetBytesProcessed(bytes);
  state.counters["writes_per_KB"] = static_cast<double>(writes) * 1024 / static_cast<double>(bytes);
}
BENCHMARK(BM_ComWriteToSocket)->Arg(1)->Arg(80)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
