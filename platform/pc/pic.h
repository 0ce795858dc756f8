// The master 8259 interrupt controller as the PC BIOS programs it: IRQ n on
// vector 08h + n, edge triggered, fixed priority (IRQ 0 highest), the mask
// register at port 21h and non-specific end of interrupt (20h to port 20h).
// A line in service holds lines of equal or lower priority until its end of
// interrupt.
#ifndef PORTICO_PLATFORM_PC_PIC_H_
#define PORTICO_PLATFORM_PC_PIC_H_

#include <bit>
#include <cstdint>

#include "platform/machine.h"

namespace platform {

class Pic : public PortDevice {
 public:
  static constexpr uint16_t kCommandPort = 0x20;
  static constexpr uint16_t kMaskPort = 0x21;
  static constexpr uint8_t kEndOfInterrupt = 0x20;
  // As the BIOS leaves it: timer, keyboard, cascade and floppy enabled.
  static constexpr uint8_t kBootMask = 0xB8;

  explicit Pic(Machine& machine);

  // A rising edge on a line requests its interrupt.
  void SetLine(int irq, bool level) {
    const uint8_t bit = static_cast<uint8_t>(1u << irq);
    if (level && !(levels_ & bit)) requests_ |= bit;
    if (level) {
      levels_ |= bit;
    } else {
      levels_ &= static_cast<uint8_t>(~bit);
    }
  }
  // The line to interrupt the CPU now, or -1: requested, not masked, and of
  // higher priority than every line in service.
  int Pending() const {
    const uint8_t ready = requests_ & static_cast<uint8_t>(~mask_);
    if (ready == 0) return -1;
    const int irq = std::countr_zero(ready);
    // A line in service of higher or equal priority holds it.
    if (in_service_ & ((2u << irq) - 1)) return -1;
    return irq;
  }
  // Whether any unmasked line is requested: false means Pending() is -1,
  // which the machine asks at every port access.
  bool Requested() const { return (requests_ & static_cast<uint8_t>(~mask_)) != 0; }
  // The CPU takes the interrupt: request to in-service.
  void Acknowledge(int irq) {
    const uint8_t bit = static_cast<uint8_t>(1u << irq);
    requests_ &= static_cast<uint8_t>(~bit);
    in_service_ |= bit;
  }

  uint8_t mask() const { return mask_; }
  uint8_t in_service() const { return in_service_; }
  uint8_t requests() const { return requests_; }

  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;

 private:
  uint8_t mask_ = kBootMask;
  uint8_t requests_ = 0;
  uint8_t in_service_ = 0;
  uint8_t levels_ = 0;
  bool read_in_service_ = false;  // OCW3: port 20h reads ISR instead of IRR
};

}  // namespace platform

#endif  // PORTICO_PLATFORM_PC_PIC_H_
