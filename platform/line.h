// A host line behind a COM port: the wire side of the UART.
//
// The UART pulls received bytes one at a time (only when its receive buffer
// is empty, so nothing is lost on the way) and pushes each transmitted byte.
// Back ends buffer output and write it in batches on Flush, which the machine
// calls before it blocks, at the end of each block the driver sends, or
// when a few KB are pending; while a back end
// cannot take more (its buffer is full and the host is not reading), CanSend
// is false and the UART holds its byte, as a transmitter held by the wire.
// Modem inputs are read by the UART at its event passes, so ModemIn must be
// cheap; back ends cache what costs a system call.
#ifndef PORTICO_PLATFORM_LINE_H_
#define PORTICO_PLATFORM_LINE_H_

#include <cstdint>
#include <optional>

#include "platform/machine.h"

namespace platform {

enum class Parity : uint8_t { kNone, kOdd, kEven, kMark, kSpace };

// The line as the UART is programmed: rate from the divisor latch, character
// format from the line control register.
struct LineFormat {
  int32_t baud = 9600;
  int data_bits = 8;  // 5..8
  Parity parity = Parity::kNone;
  int stop_bits = 1;  // 1 or 2 (2 also stands for 1.5 with five data bits)
  bool operator==(const LineFormat&) const = default;
};

// Line errors that came with one received character.
enum LineError : uint8_t {
  kLineParityError = 0x01,
  kLineFramingError = 0x02,
  kLineBreak = 0x04,    // the line was held spacing; the character is 0
  kLineOverrun = 0x08,  // characters were lost on the host before this one
};

struct ReceivedByte {
  uint8_t value = 0;
  uint8_t errors = 0;  // LineError bits
  bool operator==(const ReceivedByte&) const = default;
};

struct ModemInputs {
  bool dcd = false;  // carrier detect
  bool ri = false;   // ring indicator
  bool dsr = false;  // data set ready
  bool cts = false;  // clear to send
  bool operator==(const ModemInputs&) const = default;
};

// How the caller's terminal shows bytes above 127 and sends what is typed
// above ASCII: as CP437 bytes (a BBS client), or as UTF-8. kAuto is a line
// still asking the terminal which.
enum class CallerCharset : uint8_t { kCp437, kUtf8, kAuto };

// "cp437", "utf8" or "auto", as the line options spell them.
constexpr const char* CallerCharsetName(CallerCharset charset) {
  switch (charset) {
    case CallerCharset::kUtf8:
      return "utf8";
    case CallerCharset::kAuto:
      return "auto";
    case CallerCharset::kCp437:
      break;
  }
  return "cp437";
}

struct ModemOutputs {
  bool dtr = false;  // data terminal ready
  bool rts = false;  // request to send
  bool operator==(const ModemOutputs&) const = default;
};

class LineBackEnd : public Device {
 public:
  // The next character for the UART at machine time `now`, taken off the
  // line; nothing when none has arrived.
  virtual std::optional<ReceivedByte> Receive(int64_t now) = 0;
  // False while the line cannot take another character.
  virtual bool CanSend() const { return true; }
  // One character to the wire; buffered.
  virtual void Send(uint8_t byte) = 0;
  // The UART's transmitter is empty and the driver, reading the interrupt
  // identification, found nothing more to do: the end of a block of
  // output. A back end that batches writes what it holds then, so that
  // bytes never wait in its buffer while the program goes on without
  // sending (the last line of a screen before a long file operation).
  virtual void EndOfBlock() {}

  virtual ModemInputs ModemIn(int64_t now) = 0;
  virtual void SetModemOut(const ModemOutputs& out) = 0;
  // DTR and RTS as the host line had them when it was opened, so that
  // attaching it to the UART changes nothing on the wire.
  virtual ModemOutputs InitialModemOut() const { return ModemOutputs{true, true}; }

  // Takes the carrier away for good, as a caller who hangs up does: DCD
  // reads off from now on, while output already given still goes out. A
  // signal that ends the program does this, so the program's own carrier
  // check takes its lost-carrier way out. A back end with no carrier to
  // drop leaves this empty.
  virtual void ForceCarrierOff() {}

  virtual void SetFormat(const LineFormat& /*format*/) {}
  virtual void SetBreak(bool /*on*/) {}

  // The host descriptor the line reads from, or -1.
  virtual int HostDescriptor() const { return -1; }
  // True when the line is this process's controlling terminal (then the
  // console must stay off it).
  virtual bool IsControllingTerminal() const { return false; }
  // True when the modem inputs can change without a host event (a serial
  // port's DCD, RI and CTS): the machine then keeps every timer tick, so
  // the driver's watchdog polls them.
  virtual bool PollsModemLines() const { return false; }

  // The caller's character set as the line speaks it now; kAuto while it
  // is still being found out.
  virtual CallerCharset Charset() const { return CallerCharset::kCp437; }

  // True while nothing can arrive and no modem input can change until the
  // machine's next idle wait, a character sent or ForceCarrierOff: then the
  // UART is left out of event passes. False, the default, keeps it polling.
  virtual bool Quiet() const { return false; }

  bool RunEvents(int64_t /*now*/) override { return false; }
  int64_t QuietUntil(int64_t /*now*/) const override { return kNever; }
};

}  // namespace platform

#endif  // PORTICO_PLATFORM_LINE_H_
