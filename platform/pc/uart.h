// The 8250/16450 UART register model, bridged to a host line.
#ifndef PORTICO_PLATFORM_PC_UART_H_
#define PORTICO_PLATFORM_PC_UART_H_

#include <cstdint>

#include "platform/machine.h"

namespace platform {

class Uart {
 public:
  Uart(Machine& machine, uint16_t base, int irq);
  void Connect(LineBackEnd* line) { line_ = line; }

 private:
  LineBackEnd* line_ = nullptr;
};

}  // namespace platform

#endif  // PORTICO_PLATFORM_PC_UART_H_
