// The 8250/16450 UART as a program sees it: its registers, at offsets from
// the base address, and their bits. The chip model (uart.h) and the serial
// driver that programs it read the same table.
#ifndef PORTICO_PLATFORM_PC_UART_REGISTERS_H_
#define PORTICO_PLATFORM_PC_UART_REGISTERS_H_

#include <cstdint>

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

}  // namespace platform

#endif  // PORTICO_PLATFORM_PC_UART_REGISTERS_H_
