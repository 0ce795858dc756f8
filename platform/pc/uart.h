// The 8250/16450 UART register model, bridged to a host line.
//
// Eight ports from the base address, as the chip decodes them. The receive
// buffer is refilled from the line only when it is empty, so overruns come
// only from the line itself (or loopback). A transmitted byte moves through
// the holding register to the shift register and out to the line at once, or
// after its time on the wire when line speed is emulated. The chip's INTR
// output reaches the 8259 only while OUT2 is set (the PC's gate), and goes to
// Machine::SetIrqLine whenever it changes. No FIFOs: writes to FCR are
// ignored and IIR bits 3-7 read 0, as on a 16450.
#ifndef PORTICO_PLATFORM_PC_UART_H_
#define PORTICO_PLATFORM_PC_UART_H_

#include <cstdint>
#include <optional>

#include "platform/host/line.h"
#include "platform/machine.h"

namespace platform {

// Register offsets from the base address.
enum UartRegister : uint16_t {
  kUartData = 0,             // RBR (read), THR (write); divisor latch low with DLAB
  kUartInterruptEnable = 1,  // IER; divisor latch high with DLAB
  kUartInterruptId = 2,      // IIR (read); FCR on a 16550 (write, ignored)
  kUartLineControl = 3,      // LCR
  kUartModemControl = 4,     // MCR
  kUartLineStatus = 5,       // LSR
  kUartModemStatus = 6,      // MSR
  kUartScratch = 7,          // SCR
};

// Interrupt enable register.
inline constexpr uint8_t kIerReceivedData = 0x01;
inline constexpr uint8_t kIerTransmitterEmpty = 0x02;
inline constexpr uint8_t kIerLineStatus = 0x04;
inline constexpr uint8_t kIerModemStatus = 0x08;

// Interrupt identification: bit 0 clear while an interrupt is pending, the
// source in bits 1-2.
inline constexpr uint8_t kIirNoInterrupt = 0x01;
inline constexpr uint8_t kIirLineStatus = 0x06;
inline constexpr uint8_t kIirReceivedData = 0x04;
inline constexpr uint8_t kIirTransmitterEmpty = 0x02;
inline constexpr uint8_t kIirModemStatus = 0x00;

// Line control register.
inline constexpr uint8_t kLcrWordLengthMask = 0x03;  // data bits - 5
inline constexpr uint8_t kLcrTwoStopBits = 0x04;
inline constexpr uint8_t kLcrParityEnable = 0x08;
inline constexpr uint8_t kLcrEvenParity = 0x10;
inline constexpr uint8_t kLcrStickParity = 0x20;
inline constexpr uint8_t kLcrBreak = 0x40;
inline constexpr uint8_t kLcrDlab = 0x80;

// Modem control register.
inline constexpr uint8_t kMcrDtr = 0x01;
inline constexpr uint8_t kMcrRts = 0x02;
inline constexpr uint8_t kMcrOut1 = 0x04;
inline constexpr uint8_t kMcrOut2 = 0x08;
inline constexpr uint8_t kMcrLoop = 0x10;

// Line status register.
inline constexpr uint8_t kLsrDataReady = 0x01;
inline constexpr uint8_t kLsrOverrun = 0x02;
inline constexpr uint8_t kLsrParityError = 0x04;
inline constexpr uint8_t kLsrFramingError = 0x08;
inline constexpr uint8_t kLsrBreak = 0x10;
inline constexpr uint8_t kLsrTransmitterEmpty = 0x20;  // THRE
inline constexpr uint8_t kLsrShiftEmpty = 0x40;        // TEMT
inline constexpr uint8_t kLsrErrors = kLsrOverrun | kLsrParityError | kLsrFramingError | kLsrBreak;

// Modem status register: delta bits low, line states high.
inline constexpr uint8_t kMsrDeltaCts = 0x01;
inline constexpr uint8_t kMsrDeltaDsr = 0x02;
inline constexpr uint8_t kMsrTrailingRi = 0x04;
inline constexpr uint8_t kMsrDeltaDcd = 0x08;
inline constexpr uint8_t kMsrCts = 0x10;
inline constexpr uint8_t kMsrDsr = 0x20;
inline constexpr uint8_t kMsrRi = 0x40;
inline constexpr uint8_t kMsrDcd = 0x80;

// The UART's input clock is 1.8432 MHz, sixteen clocks per bit.
inline constexpr int32_t kUartBaseRate = 115200;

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
  void EmulateLineSpeed(bool on) { emulate_speed_ = on; }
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
