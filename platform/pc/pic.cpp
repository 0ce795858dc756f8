#include "platform/pc/pic.h"

namespace platform {

Pic::Pic(Machine& machine) {
  machine.MapPorts(kCommandPort, 2, this);
}

void Pic::SetLine(int irq, bool level) {
  const uint8_t bit = static_cast<uint8_t>(1u << irq);
  if (level && !(levels_ & bit)) requests_ |= bit;
  if (level) {
    levels_ |= bit;
  } else {
    levels_ &= static_cast<uint8_t>(~bit);
  }
}

int Pic::Pending() const {
  const uint8_t ready = requests_ & static_cast<uint8_t>(~mask_);
  for (int irq = 0; irq < 8; ++irq) {
    const uint8_t bit = static_cast<uint8_t>(1u << irq);
    if (in_service_ & bit) return -1;  // held by a line of higher or equal priority
    if (ready & bit) return irq;
  }
  return -1;
}

void Pic::Acknowledge(int irq) {
  const uint8_t bit = static_cast<uint8_t>(1u << irq);
  requests_ &= static_cast<uint8_t>(~bit);
  in_service_ |= bit;
}

uint8_t Pic::In(uint16_t port) {
  if (port == kMaskPort) return mask_;
  return read_in_service_ ? in_service_ : requests_;
}

void Pic::Out(uint16_t port, uint8_t value) {
  if (port == kMaskPort) {
    mask_ = value;
    return;
  }
  if ((value & 0xE0) == kEndOfInterrupt) {
    // Non-specific: ends the highest-priority line in service.
    for (int irq = 0; irq < 8; ++irq) {
      const uint8_t bit = static_cast<uint8_t>(1u << irq);
      if (in_service_ & bit) {
        in_service_ &= static_cast<uint8_t>(~bit);
        break;
      }
    }
  } else if ((value & 0xE0) == 0x60) {
    // Specific end of interrupt for the line in the low bits.
    in_service_ &= static_cast<uint8_t>(~(1u << (value & 7)));
  } else if ((value & 0x18) == 0x08 && (value & 0x02)) {
    read_in_service_ = value & 0x01;  // OCW3 read register command
  }
}

}  // namespace platform
