#include "platform/pc/uart.h"

namespace platform {

Uart::Uart(Machine&, uint16_t, int) {}

}  // namespace platform
