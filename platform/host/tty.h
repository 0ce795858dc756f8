// A serial device or pty as a caller's line: raw mode, the format the UART
// is programmed with, modem lines, break, and everything put back.
//
// TtyMode::Take saves a terminal's settings and its DTR and RTS, and makes
// it raw: no echo, no line editing, no signals, no output processing, no
// flow control, CLOCAL (carrier is watched through the modem lines, not by
// hanging up the descriptor), and PARMRK with INPCK, so parity and framing
// errors and breaks come marked in the input, where ErrorMarks takes them
// apart again. The destructor restores the settings and DTR and RTS.
// A pty has no modem lines: HasModemLines() is false and the caller's side
// closing is the only sign of a hang-up.
#ifndef PORTICO_PLATFORM_HOST_TTY_H_
#define PORTICO_PLATFORM_HOST_TTY_H_

#include <termios.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/line_codec.h"
#include "platform/line.h"

namespace platform {

class TtyMode {
 public:
  // Nothing when `fd` is not a terminal or cannot be set.
  static std::unique_ptr<TtyMode> Take(int fd);
  // Use Take; a mode that could not be set changes nothing.
  explicit TtyMode(int fd);
  ~TtyMode();
  TtyMode(const TtyMode&) = delete;
  TtyMode& operator=(const TtyMode&) = delete;

  bool HasModemLines() const { return has_modem_lines_; }
  ModemOutputs InitialModemOut() const { return initial_out_; }
  // Parity as the terminal is set now; it tells parity from framing errors.
  bool ParityChecked() const { return parity_checked_; }

  // Speed (the nearest the host offers) and character format.
  void SetFormat(const LineFormat& format);
  // Nothing when the device has no modem lines or they cannot be read.
  std::optional<ModemInputs> ReadModem() const;
  // Characters the serial driver has lost so far (its overrun counters);
  // nothing when it keeps no count.
  std::optional<int64_t> LostCharacters() const;
  void SetModemOut(const ModemOutputs& out);
  void SetBreak(bool on);

 private:
  int fd_ = -1;
  termios saved_{};
  termios current_{};
  bool has_modem_lines_ = false;
  ModemOutputs initial_out_{true, true};
  bool parity_checked_ = false;
};

// The settings `base` with the speed (the nearest the host offers) and the
// character format of `format`.
termios WithFormat(const termios& base, const LineFormat& format);

// Undoes the terminal's marks in raw input: 377 377 is byte 377, 377 0 0 a
// break, 377 0 c a character c with a parity error (parity on) or framing
// error. Keeps its state between reads.
class ErrorMarks {
 public:
  void Decode(uint8_t byte, bool parity_checked, std::vector<ReceivedByte>& out);

 private:
  int seen_ = 0;  // marker bytes seen: 0, 1 (377) or 2 (377 0)
};

// ErrorMarks as the first step of a terminal line's codec chain, telling
// parity from framing errors by how the terminal is set at the time.
class MarkedInput : public LineCodec {
 public:
  explicit MarkedInput(const TtyMode& tty) : tty_(tty) {}
  void Decode(const ReceivedByte& byte, std::vector<ReceivedByte>& up, std::string&) override {
    marks_.Decode(byte.value, tty_.ParityChecked(), up);
  }

 private:
  const TtyMode& tty_;
  ErrorMarks marks_;
};

}  // namespace platform

#endif  // PORTICO_PLATFORM_HOST_TTY_H_
