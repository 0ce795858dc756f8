#include "platform/host/stream_line.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/host/charset_codec.h"
#include "platform/host/host.h"
#include "platform/host/line_ends.h"

namespace platform {
namespace {

// What is still unwritten when the line closes gets this long to go out.
constexpr int kFinalFlushMillis = 2000;

constexpr short kHangUpEvents = POLLHUP | POLLERR | POLLNVAL;

int MakeNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  return flags;
}

void RestoreFlags(int fd, int flags) {
  if (flags >= 0) fcntl(fd, F_SETFL, flags);
}

}  // namespace

StreamLine::StreamLine(int in_fd, int out_fd, bool owned, const LineOptions& options)
    : in_fd_(in_fd), out_fd_(out_fd), owned_(owned) {
  // A peer that went away shows as EPIPE on the next write: no carrier.
  IgnoreBrokenPipes();
  in_flags_ = MakeNonBlocking(in_fd_);
  if (out_fd_ != in_fd_) out_flags_ = MakeNonBlocking(out_fd_);
  tty_ = TtyMode::Take(in_fd_);
  if (tty_) codecs_.Add(std::make_unique<MarkedInput>(*tty_));
  if (options.telnet) codecs_.Add(std::make_unique<Telnet>());
  codecs_.Add(std::make_unique<LineEnds>());
  if (options.charset != CallerCharset::kCp437) {
    codecs_.Add(std::make_unique<CharsetCodec>(options.charset));
  }
  codecs_.Start(out_);
}

StreamLine::~StreamLine() {
  FinalFlush();
  tty_.reset();
  RestoreFlags(in_fd_, in_flags_);
  if (out_fd_ != in_fd_) RestoreFlags(out_fd_, out_flags_);
  if (owned_) {
    close(in_fd_);
    if (out_fd_ != in_fd_) close(out_fd_);
  }
}

std::unique_ptr<StreamLine> StreamLine::OpenDevice(const std::string& path,
                                                   const LineOptions& options, std::string* error) {
  // Non-blocking, so that opening a serial port does not wait for carrier;
  // never as the controlling terminal, so a hang-up sends no signal.
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::make_unique<StreamLine>(fd, fd, true, options);
}

std::optional<ReceivedByte> StreamLine::Receive(int64_t) {
  if (in_.empty()) return std::nullopt;
  ReceivedByte byte = in_.front();
  in_.pop_front();
  if (overrun_) {
    byte.errors |= kLineOverrun;
    overrun_ = false;
  }
  return byte;
}

void StreamLine::Send(uint8_t byte) {
  if (hung_up_) return;  // nobody is there to read it
  door_.push_back(static_cast<char>(byte));
  if (door_.size() < kBatchSize) return;
  Translate();
  if (unwritten() >= kBatchSize) WriteOutput();
}

CallerCharset StreamLine::Charset() const {
  const CharsetCodec* charset = codecs_.Find<CharsetCodec>();
  return charset ? charset->charset() : CallerCharset::kCp437;
}

bool StreamLine::RunEvents(int64_t now) {
  if (!codecs_.Tick(now, in_, replies_)) return false;
  SendReplies();
  return true;
}

ModemInputs StreamLine::ModemIn(int64_t now) {
  if (tty_ && tty_->HasModemLines()) {
    if (!modem_read_ || now >= next_modem_read_) {
      if (const auto read = tty_->ReadModem()) modem_ = *read;
      // An overrun on the serial port marks the next character, as the
      // UART's overrun bit comes with the byte after the lost ones.
      if (const auto lost = tty_->LostCharacters()) {
        if (lost_known_ && *lost != lost_) overrun_ = true;
        lost_ = *lost;
        lost_known_ = true;
      }
      modem_read_ = true;
      next_modem_read_ = now + kModemPollInterval;
    }
    ModemInputs in = modem_;
    if (hung_up_ || carrier_forced_off_) in.dcd = false;
    return in;
  }
  // A stream is a connected caller until the peer goes.
  return ModemInputs{!hung_up_ && !carrier_forced_off_, false, !hung_up_, true};
}

void StreamLine::SetModemOut(const ModemOutputs& out) {
  if (tty_) tty_->SetModemOut(out);
}

ModemOutputs StreamLine::InitialModemOut() const {
  return tty_ ? tty_->InitialModemOut() : ModemOutputs{true, true};
}

void StreamLine::SetFormat(const LineFormat& format) {
  if (tty_) tty_->SetFormat(format);
}

void StreamLine::SetBreak(bool on) {
  if (tty_) tty_->SetBreak(on);
}

bool StreamLine::IsControllingTerminal() const {
  return isatty(in_fd_) && tcgetsid(in_fd_) == getsid(0);
}

void StreamLine::CollectWaits(std::vector<pollfd>& fds) {
  if (hung_up_) return;
  // A full queue waits for the UART, and full output for the caller; a
  // hang-up is reported even then.
  const bool reading = in_.size() < kInputLimit && pending_output() < kOutputLimit;
  const short in_events = reading ? POLLIN : 0;
  const short out_events = pending_output() ? POLLOUT : 0;
  if (out_fd_ == in_fd_) {
    fds.push_back(pollfd{in_fd_, static_cast<short>(in_events | out_events), 0});
  } else {
    fds.push_back(pollfd{in_fd_, in_events, 0});
    if (out_events) fds.push_back(pollfd{out_fd_, out_events, 0});
  }
}

void StreamLine::OnReady(const pollfd& fd) {
  if (hung_up_) return;
  if (fd.fd == in_fd_ && (fd.revents & (POLLIN | kHangUpEvents))) ReadInput(fd.revents);
  if (!hung_up_ && fd.fd == out_fd_ && (fd.revents & (POLLOUT | kHangUpEvents))) WriteOutput();
}

void StreamLine::ReadInput(short revents) {
  // Decoding never makes more bytes than it was given (a probe of the
  // caller's terminal may hand on at most kMaxTypedAhead it held back), so
  // reading no more than the queue's room keeps it bounded. Answers go out
  // with the door's output: while that is full, nothing is read.
  const size_t room =
      pending_output() >= kOutputLimit ? 0 : kInputLimit - std::min(in_.size(), kInputLimit);
  if (room == 0) {
    if (revents & kHangUpEvents) HangUp();
    return;
  }
  uint8_t buffer[kInputLimit];
  ssize_t n;
  do {
    n = read(in_fd_, buffer, room);
  } while (n < 0 && errno == EINTR);
  if (n > 0) {
    Accept(buffer, static_cast<size_t>(n));
  } else if (n == 0) {
    HangUp();  // end of file: the peer closed
  } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
    if (revents & kHangUpEvents) HangUp();
  } else {
    HangUp();  // ECONNRESET, or EIO from a pty whose other side closed
  }
}

void StreamLine::Accept(const uint8_t* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i)
    codecs_.Decode(ReceivedByte{bytes[i], 0}, in_, replies_);
  SendReplies();
}

void StreamLine::SendReplies() {
  if (replies_.empty()) return;
  Translate();  // what the door sent before goes first
  out_ += replies_;
  replies_.clear();
  if (pending_output() >= kBatchSize) WriteOutput();
}

void StreamLine::Translate() {
  if (door_.empty()) return;
  codecs_.EncodeRun(door_, out_);
  door_.clear();
}

void StreamLine::WriteOutput() {
  Translate();
  while (!hung_up_ && unwritten() > 0) {
    const ssize_t n = write(out_fd_, out_.data() + out_start_, unwritten());
    ++write_calls_;
    if (n > 0) {
      out_start_ += static_cast<size_t>(n);
      write_blocked_ = false;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      write_blocked_ = true;
      break;  // POLLOUT will say when
    } else {
      HangUp();  // EPIPE, ECONNRESET, EIO
    }
  }
  if (out_start_ == out_.size()) {
    out_.clear();
    out_start_ = 0;
  } else if (out_start_ >= kBatchSize && out_start_ * 2 >= out_.size()) {
    out_.erase(0, out_start_);
    out_start_ = 0;
  }
}

void StreamLine::FinalFlush() {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kFinalFlushMillis);
  WriteOutput();
  while (!hung_up_ && pending_output() > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) break;
    pollfd fd{out_fd_, POLLOUT, 0};
    if (poll(&fd, 1, static_cast<int>(left)) < 0 && errno != EINTR) break;
    WriteOutput();
  }
}

void StreamLine::HangUp() {
  hung_up_ = true;
  door_.clear();
  out_.clear();
  out_start_ = 0;
}

}  // namespace platform
