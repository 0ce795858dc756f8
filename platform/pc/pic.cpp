#include "platform/pc/pic.h"

namespace platform {

Pic::Pic(Machine& machine) {
  machine.MapPorts(kCommandPort, 2, this);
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
    // Non-specific: ends the highest-priority line in service, the lowest
    // bit set.
    in_service_ &= static_cast<uint8_t>(in_service_ - 1);
  } else if ((value & 0xE0) == 0x60) {
    // Specific end of interrupt for the line in the low bits.
    in_service_ &= static_cast<uint8_t>(~(1u << (value & 7)));
  } else if ((value & 0x18) == 0x08 && (value & 0x02)) {
    read_in_service_ = value & 0x01;  // OCW3 read register command
  }
}

}  // namespace platform
