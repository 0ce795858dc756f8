// The register accesses with which the serial driver opens a port (ComOpen)
// and closes it again (ComClose), so that the lines below the UART can be
// tested as the driver uses them without linking the driver.
#ifndef PORTICO_TESTS_PLATFORM_HOST_DRIVER_STEPS_H_
#define PORTICO_TESTS_PLATFORM_HOST_DRIVER_STEPS_H_

#include <cstdint>

#include "platform/machine.h"
#include "platform/pc/uart.h"

namespace platform {

// What ComOpen saves and ComClose writes back.
struct SavedPort {
  uint8_t mcr = 0;
  uint8_t ier = 0;
  uint8_t lcr = 0;
  uint8_t dll = 0;
  uint8_t dlm = 0;
};

// Divisor 12 and 03h: 9600 bit/s, eight data bits, no parity, one stop bit.
inline SavedPort OpenLikeTheDriver(Machine& m, uint16_t base, uint16_t divisor = 12,
                                   uint8_t line_control = 0x03) {
  SavedPort saved;
  saved.mcr = m.In(base + kUartModemControl);
  saved.ier = m.In(base + kUartInterruptEnable);
  saved.lcr = m.In(base + kUartLineControl);
  m.Out(base + kUartLineControl, saved.lcr | kLcrDlab);
  saved.dll = m.In(base + kUartData);
  saved.dlm = m.In(base + kUartInterruptEnable);
  m.Out(base + kUartData, static_cast<uint8_t>(divisor));
  m.Out(base + kUartInterruptEnable, static_cast<uint8_t>(divisor >> 8));
  m.Out(base + kUartLineControl, line_control);
  m.Out(base + kUartInterruptEnable,
        kIerReceivedData | kIerTransmitterEmpty | kIerLineStatus | kIerModemStatus);
  m.Out(base + kUartModemControl, m.In(base + kUartModemControl) | kMcrDtr | kMcrRts | kMcrOut2);
  do {
    m.In(base + kUartLineStatus);
    m.In(base + kUartModemStatus);
    m.In(base + kUartData);
  } while (!(m.In(base + kUartInterruptId) & kIirNoInterrupt));
  return saved;
}

inline void CloseLikeTheDriver(Machine& m, uint16_t base, const SavedPort& saved) {
  const uint8_t line_control = m.In(base + kUartLineControl);
  m.Out(base + kUartLineControl, line_control | kLcrDlab);
  m.Out(base + kUartData, saved.dll);
  m.Out(base + kUartInterruptEnable, saved.dlm);
  m.Out(base + kUartLineControl, line_control & ~kLcrDlab);
  m.Out(base + kUartInterruptEnable, saved.ier);
  m.Out(base + kUartLineControl, saved.lcr);
  m.Out(base + kUartModemControl, saved.mcr);
}

}  // namespace platform

#endif  // PORTICO_TESTS_PLATFORM_HOST_DRIVER_STEPS_H_
