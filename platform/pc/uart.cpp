#include "platform/pc/uart.h"

#include <algorithm>

#include "platform/pc/pic.h"

namespace platform {
namespace {

constexpr uint16_t kPortCount = 8;

// With emulated speed, a character that follows the last one within this
// time counts as back to back: it starts when the last one ended, so a host
// that looks a little late (poll waits in whole milliseconds) still reaches
// the full rate.
constexpr int64_t kMaxTransmitCredit = 10000;  // microseconds

struct ErrorBit {
  uint8_t line_error;
  uint8_t lsr_bit;
};
constexpr ErrorBit kErrorBits[] = {
    {kLineParityError, kLsrParityError},
    {kLineFramingError, kLsrFramingError},
    {kLineBreak, kLsrBreak},
    {kLineOverrun, kLsrOverrun},
};

// In loopback the modem outputs drive the inputs: RTS to CTS, DTR to DSR,
// OUT1 to RI, OUT2 to DCD.
uint8_t LoopedModemStates(uint8_t mcr) {
  uint8_t states = 0;
  if (mcr & kMcrRts) states |= kMsrCts;
  if (mcr & kMcrDtr) states |= kMsrDsr;
  if (mcr & kMcrOut1) states |= kMsrRi;
  if (mcr & kMcrOut2) states |= kMsrDcd;
  return states;
}

uint8_t ModemStates(const ModemInputs& in) {
  uint8_t states = 0;
  if (in.cts) states |= kMsrCts;
  if (in.dsr) states |= kMsrDsr;
  if (in.ri) states |= kMsrRi;
  if (in.dcd) states |= kMsrDcd;
  return states;
}

}  // namespace

// Both run at every register access; defined first, to be inlined there.

inline uint8_t Uart::InterruptId() const {
  if ((ier_ & kIerLineStatus) && (lsr_ & kLsrErrors)) return kIirLineStatus;
  if ((ier_ & kIerReceivedData) && (lsr_ & kLsrDataReady)) return kIirReceivedData;
  if ((ier_ & kIerTransmitterEmpty) && thre_pending_) return kIirTransmitterEmpty;
  if ((ier_ & kIerModemStatus) && (msr_ & 0x0F)) return kIirModemStatus;
  return kIirNoInterrupt;
}

inline void Uart::UpdateIrq() {
  // OUT2 drives the PC's buffer between INTR and the bus; in loopback the
  // OUT2 pin is held inactive, so the 8259 sees nothing.
  const bool level = InterruptId() != kIirNoInterrupt && (mcr_ & kMcrOut2) && !(mcr_ & kMcrLoop);
  if (level == irq_level_) return;
  irq_level_ = level;
  // Machine::SetIrqLine's work, without the call: this runs at every byte.
  machine_.pic().SetLine(irq_, level);
}

Uart::Uart(Machine& machine, uint16_t base, int irq) : machine_(machine), base_(base), irq_(irq) {
  machine.MapPorts(base, kPortCount, this);
  machine.AddDevice(this);
}

Uart::~Uart() {
  machine_.RemoveDevice(this);
}

void Uart::Connect(LineBackEnd* line) {
  line_ = line;
  machine_.Wake(*this);
  sent_format_.reset();
  break_sent_ = false;
  if (line_) {
    sent_outputs_ = line_->InitialModemOut();
    mcr_ = static_cast<uint8_t>(mcr_ & ~(kMcrDtr | kMcrRts));
    if (sent_outputs_.dtr) mcr_ |= kMcrDtr;
    if (sent_outputs_.rts) mcr_ |= kMcrRts;
  }
  // The inputs as they are now; a line that appears is no modem change.
  if (mcr_ & kMcrLoop) {
    msr_ = LoopedModemStates(mcr_);
  } else {
    msr_ = line_ ? ModemStates(line_->ModemIn(machine_.Now())) : 0;
  }
  UpdateIrq();
}

uint8_t Uart::In(uint16_t port) {
  uint8_t value = 0xFF;
  switch (static_cast<uint16_t>(port - base_)) {
    case kUartData:
      if (lcr_ & kLcrDlab) return static_cast<uint8_t>(divisor_);
      value = rbr_;
      lsr_ &= static_cast<uint8_t>(~kLsrDataReady);
      machine_.Wake(*this);  // room for the line's next character
      break;
    case kUartInterruptEnable:
      return (lcr_ & kLcrDlab) ? static_cast<uint8_t>(divisor_ >> 8) : ier_;
    // The status reads below change the interrupt output only when they
    // clear something; otherwise it stays as the last access left it.
    case kUartInterruptId:
      value = InterruptId();
      if (value == kIirNoInterrupt && !thr_full_ && !tsr_full_ && line_ && !(mcr_ & kMcrLoop)) {
        line_->EndOfBlock();
      }
      // Reading the identification is what acknowledges a transmitter
      // empty interrupt; the other sources clear when their cause is read.
      if (value != kIirTransmitterEmpty) return value;
      thre_pending_ = false;
      break;
    case kUartLineControl:
      return lcr_;
    case kUartModemControl:
      return mcr_;
    case kUartLineStatus:
      value = lsr_;
      if (!(value & kLsrErrors)) return value;
      lsr_ &= static_cast<uint8_t>(~kLsrErrors);
      break;
    case kUartModemStatus:
      value = msr_;
      if (!(value & 0x0F)) return value;
      msr_ &= 0xF0;
      break;
    case kUartScratch:
      return scratch_;
    default:
      return 0xFF;
  }
  UpdateIrq();
  return value;
}

void Uart::Out(uint16_t port, uint8_t value) {
  switch (static_cast<uint16_t>(port - base_)) {
    case kUartData:
      if (lcr_ & kLcrDlab) {
        divisor_ = static_cast<uint16_t>((divisor_ & 0xFF00) | value);
      } else {
        WriteHolding(value);
      }
      break;
    case kUartInterruptEnable:
      if (lcr_ & kLcrDlab) {
        divisor_ = static_cast<uint16_t>((divisor_ & 0x00FF) | (value << 8));
      } else {
        // Enabling the transmitter interrupt while the holding register is
        // empty raises it at once (drivers toggle the bit to restart output).
        if (!(ier_ & kIerTransmitterEmpty) && (value & kIerTransmitterEmpty) &&
            (lsr_ & kLsrTransmitterEmpty)) {
          thre_pending_ = true;
        }
        ier_ = value & 0x0F;
      }
      break;
    case kUartLineControl:
      lcr_ = value;
      ApplyBreak();
      // The divisor is only complete once DLAB is cleared again.
      if (!(lcr_ & kLcrDlab)) ApplyFormat();
      break;
    case kUartModemControl: {
      const uint8_t old_mcr = mcr_;
      mcr_ = value & 0x1F;
      ApplyModemControl(old_mcr);
      machine_.Wake(*this);  // loopback changes where input comes from
      break;
    }
    case kUartScratch:
      scratch_ = value;
      break;
    default:
      // FCR (no FIFOs here), and the status registers, which are read only.
      break;
  }
  UpdateIrq();
}

bool Uart::RunEvents(int64_t now) {
  bool any = AdvanceTransmitter(now);
  any |= PollModem(now);
  if (!(lsr_ & kLsrDataReady) && !(mcr_ & kMcrLoop) && line_) {
    if (const auto received = line_->Receive(now)) {
      rbr_ = received->value;
      lsr_ |= kLsrDataReady;
      for (const auto& bit : kErrorBits) {
        if (received->errors & bit.line_error) lsr_ |= bit.lsr_bit;
      }
      any = true;
    }
  }
  const bool level = irq_level_;
  UpdateIrq();
  return any || level != irq_level_;
}

int64_t Uart::QuietUntil(int64_t now) const {
  int64_t until = kNever;
  if (tsr_full_ && shift_done_ > now && emulate_speed_) {
    until = shift_done_;  // the character on the wire
  } else if (tsr_full_ || thr_full_) {
    return 0;  // held by the line
  }
  // In loopback, and without a line, only port accesses change anything.
  if (!(mcr_ & kMcrLoop) && line_ && !line_->Quiet()) return 0;
  return until;
}

int64_t Uart::NextDeadline(int64_t now) const {
  if (tsr_full_ && shift_done_ > now) return shift_done_;
  return kNever;
}

LineFormat Uart::format() const {
  LineFormat format;
  format.baud = std::max<int32_t>(1, kUartBaseRate / Divisor());
  format.data_bits = DataBits();
  format.stop_bits = (lcr_ & kLcrTwoStopBits) ? 2 : 1;
  if (!(lcr_ & kLcrParityEnable)) {
    format.parity = Parity::kNone;
  } else if (lcr_ & kLcrStickParity) {
    // Stick parity: the bit is the inverse of the even-parity select.
    format.parity = (lcr_ & kLcrEvenParity) ? Parity::kSpace : Parity::kMark;
  } else {
    format.parity = (lcr_ & kLcrEvenParity) ? Parity::kEven : Parity::kOdd;
  }
  return format;
}

int64_t Uart::CharacterTime() const {
  // In half bits: start bit, data bits, parity bit, and 1, 1.5 (five data
  // bits) or 2 stop bits. Each bit lasts divisor / 115200 seconds.
  const int data_bits = DataBits();
  int64_t half_bits = 2 + 2 * data_bits;
  if (lcr_ & kLcrParityEnable) half_bits += 2;
  if (lcr_ & kLcrTwoStopBits) {
    half_bits += data_bits == 5 ? 3 : 4;
  } else {
    half_bits += 2;
  }
  return (half_bits * Divisor() * kMicrosPerSecond + kUartBaseRate) / (2 * kUartBaseRate);
}

void Uart::WriteHolding(uint8_t value) {
  if (!emulate_speed_ && !thr_full_ && !tsr_full_ && !(mcr_ & kMcrLoop) && line_ &&
      line_->CanSend()) {
    // The common case, in short: without line speed a byte written to an
    // idle transmitter passes the shift register to the line at once, and
    // the holding register is empty again.
    thr_ = tsr_ = value;
    shift_done_ = std::max(shift_done_, int64_t{0});
    lsr_ |= kLsrTransmitterEmpty | kLsrShiftEmpty;
    thre_pending_ = true;
    line_->Send(value);
    return;
  }
  // A write while the holding register is full replaces its byte, as on
  // the chip.
  thr_ = value;
  thr_full_ = true;
  thre_pending_ = false;
  lsr_ &= static_cast<uint8_t>(~(kLsrTransmitterEmpty | kLsrShiftEmpty));
  // Without line speed a character takes no time, and the shift register is
  // free once its last one went out: no clock is needed.
  AdvanceTransmitter(emulate_speed_ ? machine_.Now() : std::max(shift_done_, int64_t{0}));
  // A character still on its way needs the passes.
  if (thr_full_ || tsr_full_) machine_.Wake(*this);
}

bool Uart::AdvanceTransmitter(int64_t now) {
  bool moved = false;
  for (;;) {
    if (tsr_full_ && now >= shift_done_ && ((mcr_ & kMcrLoop) || !line_ || line_->CanSend())) {
      Transmit(tsr_);
      tsr_full_ = false;
      moved = true;
    }
    if (!thr_full_ || tsr_full_) break;
    tsr_ = thr_;
    thr_full_ = false;
    tsr_full_ = true;
    if (emulate_speed_) {
      // Back to back, the next character starts when the last one ended,
      // even if the host looked a little late.
      const int64_t start = now - shift_done_ <= kMaxTransmitCredit ? shift_done_ : now;
      shift_done_ = start + CharacterTime();
    } else {
      shift_done_ = now;
    }
    lsr_ |= kLsrTransmitterEmpty;
    thre_pending_ = true;
    moved = true;
  }
  if (!thr_full_ && !tsr_full_) lsr_ |= kLsrShiftEmpty;
  return moved;
}

void Uart::Transmit(uint8_t value) {
  if (mcr_ & kMcrLoop) {
    // The shift register feeds the receiver; a byte not read in time is
    // overrun, as on the chip.
    if (lsr_ & kLsrDataReady) lsr_ |= kLsrOverrun;
    rbr_ = value;
    lsr_ |= kLsrDataReady;
  } else if (line_) {
    line_->Send(value);
  }
}

bool Uart::PollModem(int64_t now) {
  uint8_t states = 0;
  if (mcr_ & kMcrLoop) {
    states = LoopedModemStates(mcr_);
  } else if (line_) {
    states = ModemStates(line_->ModemIn(now));
  }
  return SetModemInputs(states);
}

bool Uart::SetModemInputs(uint8_t states) {
  const uint8_t old = msr_ & 0xF0;
  if (old == states) return false;
  const uint8_t changed = old ^ states;
  uint8_t deltas = msr_ & 0x0F;
  if (changed & kMsrCts) deltas |= kMsrDeltaCts;
  if (changed & kMsrDsr) deltas |= kMsrDeltaDsr;
  if ((old & kMsrRi) && !(states & kMsrRi)) deltas |= kMsrTrailingRi;
  if (changed & kMsrDcd) deltas |= kMsrDeltaDcd;
  msr_ = static_cast<uint8_t>(states | deltas);
  return true;
}

void Uart::ApplyModemControl(uint8_t old_mcr) {
  const bool loop = (mcr_ & kMcrLoop) != 0;
  // In loopback the outputs are held inactive on the wire.
  const ModemOutputs out{!loop && (mcr_ & kMcrDtr), !loop && (mcr_ & kMcrRts)};
  if (line_ && !(out == sent_outputs_)) {
    line_->SetModemOut(out);
    sent_outputs_ = out;
  }
  if (loop != ((old_mcr & kMcrLoop) != 0)) ApplyBreak();
  if (loop || (old_mcr & kMcrLoop)) PollModem(machine_.Now());
}

void Uart::ApplyBreak() {
  // In loopback the serial output is held marking: no break on the wire.
  const bool on = (lcr_ & kLcrBreak) && !(mcr_ & kMcrLoop);
  if (!line_ || on == break_sent_) return;
  line_->SetBreak(on);
  break_sent_ = on;
}

void Uart::ApplyFormat() {
  if (!line_) return;
  const LineFormat wanted = format();
  if (sent_format_ == wanted) return;
  line_->SetFormat(wanted);
  sent_format_ = wanted;
}

}  // namespace platform
