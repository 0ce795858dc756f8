// The serial port driver: interrupt-driven, buffered access to COM1 and COM2
// through their 8250/16450 UARTs, IRQ4/IRQ3 on the master 8259 and a
// watchdog on the timer tick (vector 1Ch).
//
// Every entry takes its arguments by reference in the order listed and reads
// its inputs from them; results are written back into them. The last
// argument (except for ComBiosPorts and ComRemove) receives the status on
// every call: 0, or a negative code (kComBadPort ..). A string argument is
// used in place: its length is read and its bytes written, never its length.
// Lengths and maxima are taken as unsigned 16-bit numbers, as in CX.
//
// The first open hooks the port's interrupt vector and vectors 1Ch, 20h and
// 21h; the driver gives them back by itself when the program terminates
// through DOS with no child program running, or on ComRemove. Closing a port
// puts its UART registers, its 8259 mask bit and its vector back as found.
#ifndef PORTICO_DRIVERS_SERIAL_H_
#define PORTICO_DRIVERS_SERIAL_H_

#include <cstdint>
#include <string>

namespace drivers {

// Status codes.
inline constexpr int16_t kComOk = 0;
inline constexpr int16_t kComBadPort = -1;  // not 1 or 2, no BIOS base address, or open
inline constexpr int16_t kComBadBaud = -2;
inline constexpr int16_t kComBadParity = -3;
inline constexpr int16_t kComBadStopBits = -4;
inline constexpr int16_t kComBadDataBits = -5;
inline constexpr int16_t kComNoBuffers = -6;
inline constexpr int16_t kComNotOpen = -7;
inline constexpr int16_t kComNoRoom = -8;
inline constexpr int16_t kComNeverOpened = -13;
inline constexpr int16_t kComBadSplit = -19;

// The entries the kit calls.
void ComSetBuffers(int16_t& port, int16_t& status);
void ComOpen(int16_t& port, int16_t& baud_code, int16_t& parity, int16_t& stop_bits,
             int16_t& data_bits, int16_t& status);
void ComClose(int16_t& port, int16_t& status);
void ComRead(int16_t& port, std::string& buffer, int16_t& count, int16_t& status);
void ComWrite(int16_t& port, std::string& text, int16_t& status);
void ComRxCount(int16_t& port, int16_t& count, int16_t& status);
void ComTxStatus(int16_t& port, int16_t& sent, int16_t& pending, int16_t& status);
// Bits of the modem status as last read: carrier detect, ring indicator,
// DSR, CTS, then the delta bits (DCD changed, ring ended, DSR changed, CTS
// changed).
void ComModemBits(int16_t& port, int16_t& b7, int16_t& b6, int16_t& b5, int16_t& b4, int16_t& b3,
                  int16_t& b2, int16_t& b1, int16_t& b0, int16_t& status);

// Further entries.
void ComSetLine(int16_t& port, int16_t& baud_code, int16_t& parity, int16_t& stop_bits,
                int16_t& data_bits, int16_t& status);
void ComGetLine(int16_t& port, int16_t& baud_code, int16_t& parity, int16_t& stop_bits,
                int16_t& data_bits, int16_t& status);
void ComReadFar(int16_t& port, int16_t& maximum, int16_t& segment, int16_t& offset, int16_t& count,
                int16_t& status);
void ComWriteFar(int16_t& port, int16_t& segment, int16_t& offset, int16_t& length,
                 int16_t& status);
void ComFlushTx(int16_t& port, int16_t& status);
void ComFlushRx(int16_t& port, int16_t& status);
// Bits of the line status as last read: FIFO error, transmitter empty,
// holding register empty, break, framing error, parity error, overrun, data
// ready.
void ComLineBits(int16_t& port, int16_t& b7, int16_t& b6, int16_t& b5, int16_t& b4, int16_t& b3,
                 int16_t& b2, int16_t& b1, int16_t& b0, int16_t& status);
void ComStatusBytes(int16_t& port, int16_t& line_status, int16_t& modem_status, int16_t& status);
// Returns the line error counters and sets them to 0.
void ComErrorCounts(int16_t& port, int16_t& breaks, int16_t& framing_errors, int16_t& parity_errors,
                    int16_t& overruns, int16_t& status);
void ComHold(int16_t& port, int16_t& status);
void ComRelease(int16_t& port, int16_t& status);
void ComHoldState(int16_t& port, int16_t& held, int16_t& status);
void ComSetPacingTicks(int16_t& port, int16_t& value, int16_t& status);
void ComSetPacingTenths(int16_t& port, int16_t& value, int16_t& status);
void ComPacingTicks(int16_t& port, int16_t& value, int16_t& status);
void ComPacingValue(int16_t& port, int16_t& value, int16_t& status);
void ComFindByte(int16_t& port, int16_t& code, int16_t& position, int16_t& status);
void ComBiosPorts(int16_t& com1, int16_t& com2, int16_t& com3, int16_t& com4);
void ComSplitBuffers(int16_t& port, int16_t& receive_size, int16_t& status);
void ComCtsOn(int16_t& port, int16_t& status);
void ComCtsOff(int16_t& port, int16_t& status);
void ComDtrOn(int16_t& port, int16_t& status);
void ComDtrOff(int16_t& port, int16_t& status);
void ComRtsOn(int16_t& port, int16_t& status);
void ComRtsOff(int16_t& port, int16_t& status);
// Gives back every vector the driver holds; the UARTs are not touched.
void ComRemove();

}  // namespace drivers

#endif  // PORTICO_DRIVERS_SERIAL_H_
