// Drives COM1's UART model with random port writes and reads and random
// events on its line (characters with line errors, modem inputs, a stalled
// host, time passing, line speed switched on and off), with an interrupt
// handler that ends each interrupt. Checks that every event pass ends, that
// the registers stay coherent, that nothing goes to the wire unless the
// holding register was written and that a character waiting on the line
// reaches an empty receive buffer at the next access: the passes that leave
// quiet devices out must never leave one out that has work.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>

#include "platform/clock.h"
#include "platform/line.h"
#include "platform/machine.h"
#include "platform/pc/pic.h"
#include "platform/pc/uart.h"
#include "platform/pc/uart_registers.h"

namespace {

using platform::Machine;

constexpr uint16_t kBase = 0x3F8;

// A line whose events come from the fuzzer, as host events would: each one
// wakes the machine's devices, as the idle wait does after host input.
class FuzzLine : public platform::LineBackEnd {
 public:
  std::optional<platform::ReceivedByte> Receive(int64_t) override {
    if (in.empty()) return std::nullopt;
    const platform::ReceivedByte byte = in.front();
    in.pop_front();
    return byte;
  }
  bool CanSend() const override { return can_send; }
  void Send(uint8_t) override { ++sent; }
  platform::ModemInputs ModemIn(int64_t) override { return modem; }
  void SetModemOut(const platform::ModemOutputs&) override {}
  bool Quiet() const override { return in.empty(); }

  std::deque<platform::ReceivedByte> in;
  platform::ModemInputs modem{true, false, true, true};
  bool can_send = true;
  uint64_t sent = 0;
};

// An event pass that never ends shows as a machine that keeps running.
void CheckRegisters(Machine& m) {
  const uint8_t iir = m.In(kBase + platform::kUartInterruptId);
  switch (iir) {
    case platform::kIirNoInterrupt:
    case platform::kIirLineStatus:
    case platform::kIirReceivedData:
    case platform::kIirTransmitterEmpty:
    case platform::kIirModemStatus:
      break;
    default:
      std::abort();  // bits 3-7 read 0 on a 16450
  }
  const uint8_t lsr = m.In(kBase + platform::kUartLineStatus);
  // The shift register is empty only with the holding register.
  if ((lsr & platform::kLsrShiftEmpty) && !(lsr & platform::kLsrTransmitterEmpty)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto clock = std::make_unique<platform::VirtualClock>(1994, 3, 7, 12, 0, 0);
  platform::VirtualClock* time = clock.get();
  Machine m(std::move(clock));
  auto owned = std::make_unique<FuzzLine>();
  FuzzLine& line = *owned;
  m.AttachLine(0, std::move(owned));
  platform::Uart& uart = m.uart(0);
  // IRQ 4 unmasked, with a handler that reads the identification and ends
  // the interrupt, as a driver does.
  int interrupts = 0;
  m.SetVector(0x0C, m.AddHandler([&](platform::Registers&) {
    ++interrupts;
    m.In(kBase + platform::kUartInterruptId);
    m.Out(platform::Pic::kCommandPort, platform::Pic::kEndOfInterrupt);
  }));
  m.Out(platform::Pic::kMaskPort, static_cast<uint8_t>(platform::Pic::kBootMask & ~0x10));

  uint64_t holding_writes = 0;
  for (size_t i = 0; i + 1 < size; i += 2) {
    const uint8_t op = data[i];
    const uint8_t value = data[i + 1];
    const uint16_t port = static_cast<uint16_t>(kBase + (op & 7));
    switch (op >> 5) {
      case 0: {
        // DLAB off when the byte goes to the data port counts as a write of
        // the holding register.
        const uint8_t lcr = m.In(kBase + platform::kUartLineControl);
        if (port == kBase && !(lcr & platform::kLcrDlab)) ++holding_writes;
        m.Out(port, value);
        break;
      }
      case 1:
        m.In(port);
        break;
      case 2:
        line.in.push_back(platform::ReceivedByte{value, static_cast<uint8_t>(op & 0x0F)});
        m.WakeAll();
        break;
      case 3:
        line.modem = platform::ModemInputs{(value & 1) != 0, (value & 2) != 0, (value & 4) != 0,
                                           (value & 8) != 0};
        m.WakeAll();
        break;
      case 4:
        line.can_send = value & 1;
        m.WakeAll();
        break;
      case 5:
        time->Advance(static_cast<int64_t>(value) * (op & 0x1F) * 10);
        break;
      case 6:
        uart.EmulateLineSpeed(value & 1);
        break;
      default:
        m.RunEvents();
        break;
    }
    CheckRegisters(m);
    if (line.sent > holding_writes) std::abort();
    // A waiting character reaches an empty receive buffer at the next
    // access, outside loopback.
    const uint8_t mcr = m.In(kBase + platform::kUartModemControl);
    const uint8_t lsr = m.In(kBase + platform::kUartLineStatus);
    if (!(mcr & platform::kMcrLoop) && !line.in.empty() && !(lsr & platform::kLsrDataReady))
      std::abort();
  }
  (void)interrupts;
  return 0;
}
