// A caller's line over host descriptors: a serial device or pty, a socket or
// pipe handed over by the BBS, or stdin and stdout.
//
// Descriptors are made non-blocking (their flags are put back at the end)
// and read only when poll says so, into a bounded queue. Output collects in
// a buffer written on Flush, at the end of each block the driver sends
// (EndOfBlock) or when kBatchSize bytes are pending; beyond
// kOutputLimit unwritten bytes CanSend is false, so a caller who does not
// read holds the UART instead of growing memory. Carrier is on until the
// peer hangs up (end of file, EPIPE, ECONNRESET, POLLHUP), or on a terminal
// with modem lines, DCD as TIOCMGET reports it; ForceCarrierOff ends it for
// good, though pending output still goes to a peer that is there. A
// terminal is made raw and restored (see tty.h). Between the descriptor and
// the UART the bytes pass a chain of codecs (line_codec.h): a terminal's
// error marks, telnet when the line speaks it, the line ends and the
// caller's character set. Their answers (telnet's replies, the character
// set's probe) count against kOutputLimit like the door's output, and while
// that is full the line reads nothing more: a caller who does not read is
// not read from either. The door's bytes pass the codecs a batch at a time,
// when they are written or when an answer must follow them. SIGPIPE is
// ignored once a stream line exists (IgnoreBrokenPipes, host.h).
#ifndef PORTICO_PLATFORM_HOST_STREAM_LINE_H_
#define PORTICO_PLATFORM_HOST_STREAM_LINE_H_

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "platform/host/line_codec.h"
#include "platform/host/line_options.h"
#include "platform/host/telnet.h"
#include "platform/host/tty.h"
#include "platform/line.h"

namespace platform {

class StreamLine : public LineBackEnd {
 public:
  static constexpr size_t kBatchSize = 4096;
  static constexpr size_t kOutputLimit = 64 * 1024;
  static constexpr size_t kInputLimit = 4096;
  // How often a terminal's modem lines are read (each read is a system
  // call); well within one timer tick.
  static constexpr int64_t kModemPollInterval = 10000;  // microseconds

  // Reads `in_fd`, writes `out_fd` (the same descriptor for a socket, pty or
  // terminal). Owned descriptors are closed when the line goes.
  StreamLine(int in_fd, int out_fd, bool owned, const LineOptions& options = {});
  ~StreamLine() override;
  StreamLine(const StreamLine&) = delete;
  StreamLine& operator=(const StreamLine&) = delete;

  // Opens a device path (a serial port or a pty) for reading and writing.
  static std::unique_ptr<StreamLine> OpenDevice(const std::string& path, const LineOptions& options,
                                                std::string* error);

  // The peer went away (not a carrier forced off).
  bool hung_up() const { return hung_up_; }
  // Write system calls made so far.
  uint64_t write_calls() const { return write_calls_; }
  size_t pending_output() const { return unwritten() + door_.size(); }
  const Telnet* telnet() const { return codecs_.Find<Telnet>(); }

  // LineBackEnd
  std::optional<ReceivedByte> Receive(int64_t now) override;
  bool CanSend() const override {
    return hung_up_ || (pending_output() < kOutputLimit && !codecs_.Holding());
  }
  void Send(uint8_t byte) override;
  // What the door sent since the last write goes out in one write, unless
  // the descriptor is full: then the idle wait writes once it has room.
  void EndOfBlock() override {
    if (!door_.empty() && !write_blocked_) WriteOutput();
  }
  ModemInputs ModemIn(int64_t now) override;
  void SetModemOut(const ModemOutputs& out) override;
  ModemOutputs InitialModemOut() const override;
  void ForceCarrierOff() override { carrier_forced_off_ = true; }
  void SetFormat(const LineFormat& format) override;
  void SetBreak(bool on) override;
  int HostDescriptor() const override { return in_fd_; }
  bool IsControllingTerminal() const override;
  bool PollsModemLines() const override { return tty_ != nullptr; }
  CallerCharset Charset() const override;
  // Input comes only from the idle wait; modem lines must be read.
  // A codec waiting for its time (a probe of the caller's terminal) may hand
  // on keys it held at that time, outside an idle wait.
  bool Quiet() const override {
    return in_.empty() && !(tty_ && tty_->HasModemLines()) && codecs_.Deadline(0) == kNever;
  }

  // Device
  bool RunEvents(int64_t now) override;
  int64_t NextDeadline(int64_t now) const override { return codecs_.Deadline(now); }
  int64_t QuietUntil(int64_t now) const override { return codecs_.Deadline(now); }
  void CollectWaits(std::vector<pollfd>& fds) override;
  void OnReady(const pollfd& fd) override;
  void Flush() override { WriteOutput(); }

 private:
  void ReadInput(short revents);
  void Accept(const uint8_t* bytes, size_t length);
  // Output of the codecs' own, written soon.
  void SendReplies();
  // The door's bytes through the codecs, onto the output.
  void Translate();
  void WriteOutput();
  size_t unwritten() const { return out_.size() - out_start_; }
  void FinalFlush();
  void HangUp();

  int in_fd_;
  int out_fd_;
  bool owned_;
  int in_flags_ = -1;
  int out_flags_ = -1;
  std::unique_ptr<TtyMode> tty_;
  CodecChain codecs_;
  std::deque<ReceivedByte> in_;
  std::string door_;      // the door's bytes, translated a batch at a time
  std::string out_;       // bytes for the wire
  size_t out_start_ = 0;  // bytes of out_ already written
  std::string replies_;
  bool hung_up_ = false;
  bool carrier_forced_off_ = false;
  uint64_t write_calls_ = 0;
  bool write_blocked_ = false;  // the last write found the descriptor full
  ModemInputs modem_{};
  int64_t next_modem_read_ = 0;
  bool modem_read_ = false;
  int64_t lost_ = 0;  // the serial driver's overrun count when last read
  bool lost_known_ = false;
  bool overrun_ = false;
};

}  // namespace platform

#endif  // PORTICO_PLATFORM_HOST_STREAM_LINE_H_
