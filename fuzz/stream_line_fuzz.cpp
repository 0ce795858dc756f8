// A caller's telnet line as the door runs it, on a real socket: the bytes
// of the input are the caller's, written as fast as the socket takes them,
// while the line is pumped as the machine's idle wait pumps it. The first
// byte chooses the character set, whether the caller reads what the door
// sends (answers to its requests included) and whether the UART takes
// what arrives. However hostile the caller, the line's output and input
// queues stay within their limits, and a caller who reads nothing is
// soon not read from either.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/host/stream_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  using platform::StreamLine;
  const uint8_t mode = data[0];
  ++data;
  --size;
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  constexpr platform::CallerCharset kCharsets[] = {
      platform::CallerCharset::kCp437, platform::CallerCharset::kUtf8,
      platform::CallerCharset::kAuto, platform::CallerCharset::kAuto};
  const bool caller_reads = mode & 4;
  const bool uart_takes = mode & 8;
  {
    StreamLine line(fds[0], fds[0], true, {.telnet = true, .charset = kCharsets[mode & 3]});
    size_t written = 0;
    int64_t now = 0;
    for (int pass = 0; pass < 64 && (written < size || pass < 4); ++pass) {
      if (written < size) {
        const ssize_t n = write(fds[1], data + written, size - written);
        if (n > 0) written += static_cast<size_t>(n);
      }
      now += 100 * 1000;
      line.RunEvents(now);
      line.Flush();
      std::vector<pollfd> waits;
      line.CollectWaits(waits);
      if (!waits.empty() && poll(waits.data(), waits.size(), 0) > 0) {
        for (const pollfd& wait : waits) {
          if (wait.revents) line.OnReady(wait);
        }
      }
      if (caller_reads) {
        char buffer[65536];
        while (read(fds[1], buffer, sizeof buffer) > 0) {
        }
      }
      if (uart_takes) {
        while (line.Receive(now)) {
        }
      }
      if (line.pending_output() > StreamLine::kOutputLimit + StreamLine::kInputLimit) std::abort();
      if (line.pending_output() >= StreamLine::kOutputLimit && line.CanSend()) std::abort();
      if (!waits.empty() && line.pending_output() >= StreamLine::kOutputLimit &&
          (waits[0].events & POLLIN)) {
        std::abort();
      }
    }
    size_t queued = 0;
    while (line.Receive(now))
      ++queued;
    if (queued > 2 * StreamLine::kInputLimit) std::abort();
    close(fds[1]);  // so that the line's last flush does not wait
  }
  return 0;
}
