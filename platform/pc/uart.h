// The 8250/16450 UART register model, bridged to a host line.
//
// Eight ports from the base address, as the chip decodes them. The receive
// buffer is refilled from the line only when it is empty, so overruns come
// only from the line itself (or loopback). A transmitted byte moves through
// the holding register to the shift register and out to the line at once, or
// after its time on the wire when line speed is emulated. The chip's INTR
// output reaches the 8259 only while OUT2 is set (the PC's gate), and goes to
// the 8259's line whenever it changes. No FIFOs: writes to FCR are
// ignored and IIR bits 3-7 read 0, as on a 16450. A read of IIR that finds
// nothing pending while the transmitter is empty is how the driver ends a
// service pass: the line hears of it as the end of a block of output.
#ifndef PORTICO_PLATFORM_PC_UART_H_
#define PORTICO_PLATFORM_PC_UART_H_

#include <cstdint>
#include <optional>

#include "platform/line.h"
#include "platform/machine.h"
#include "platform/pc/uart_registers.h"

namespace platform {

class Uart : public PortDevice, public Device {
 public:
  Uart(Machine& machine, uint16_t base, int irq);
  ~Uart() override;
  Uart(const Uart&) = delete;
  Uart& operator=(const Uart&) = delete;

  // The line behind the chip, or nullptr: then nothing arrives, modem inputs
  // are all off and transmitted bytes are lost. The modem control register
  // takes DTR and RTS as the line has them.
  void Connect(LineBackEnd* line);
  // Paces transmission at the programmed rate instead of at once.
  void EmulateLineSpeed(bool on) {
    emulate_speed_ = on;
    machine_.Wake(*this);
  }
  bool emulates_line_speed() const { return emulate_speed_; }

  uint16_t base() const { return base_; }
  int irq() const { return irq_; }
  // The INTR output as the 8259 sees it (after the OUT2 gate).
  bool IrqLevel() const { return irq_level_; }
  // The line as the divisor latch and the line control register program it.
  LineFormat format() const;

  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;

  bool RunEvents(int64_t now) override;
  int64_t NextDeadline(int64_t now) const override;
  int64_t QuietUntil(int64_t now) const override;

 private:
  uint8_t InterruptId() const;
  int32_t Divisor() const { return divisor_ ? divisor_ : 0x10000; }  // 0 stands for 65536
  int DataBits() const { return 5 + (lcr_ & kLcrWordLengthMask); }
  int64_t CharacterTime() const;
  void WriteHolding(uint8_t value);
  bool AdvanceTransmitter(int64_t now);
  void Transmit(uint8_t value);
  bool PollModem(int64_t now);
  bool SetModemInputs(uint8_t states);
  void ApplyModemControl(uint8_t old_mcr);
  void ApplyBreak();
  void ApplyFormat();
  void UpdateIrq();

  Machine& machine_;
  uint16_t base_;
  int irq_;
  LineBackEnd* line_ = nullptr;
  bool emulate_speed_ = false;

  uint8_t rbr_ = 0;
  uint8_t thr_ = 0;
  uint8_t tsr_ = 0;
  bool thr_full_ = false;
  bool tsr_full_ = false;
  int64_t shift_done_ = 0;  // machine time the shift register is empty again
  bool thre_pending_ = false;
  uint8_t ier_ = 0;
  uint8_t lcr_ = 0x03;     // 8 data bits, no parity, 1 stop bit
  uint16_t divisor_ = 12;  // 9600 bit/s
  uint8_t mcr_ = 0;
  uint8_t lsr_ = kLsrTransmitterEmpty | kLsrShiftEmpty;
  uint8_t msr_ = 0;
  uint8_t scratch_ = 0;
  bool irq_level_ = false;
  // What the line was last told, so it hears only of changes.
  std::optional<LineFormat> sent_format_;
  ModemOutputs sent_outputs_;
  bool break_sent_ = false;
};

}  // namespace platform

#endif  // PORTICO_PLATFORM_PC_UART_H_
