// The resident part of the serial driver, shared by its two sources and by
// nothing else: the per-port records, the buffer area, the hardware
// interrupt entries, the service pass, the timer tick and the DOS hook.
//
// The driver's data lives in the machine (Machine::Resident), as a DOS
// driver's data segment stayed in memory with its code; the interrupt and
// tick handlers reach it through the entries they were registered with.
// Nothing on the interrupt path allocates or calls DOS or the BIOS.
#ifndef PORTICO_DRIVERS_SERIAL_RESIDENT_H_
#define PORTICO_DRIVERS_SERIAL_RESIDENT_H_

#include <array>
#include <cstdint>

#include "drivers/serial.h"
#include "platform/machine.h"
#include "platform/pc/pic.h"
#include "platform/pc/uart_registers.h"

namespace drivers::serial_resident {

// The interrupts the driver enables in the UART: received data, transmit
// holding register empty, line status and modem status.
inline constexpr uint8_t kEnableAll = platform::kIerReceivedData | platform::kIerTransmitterEmpty |
                                      platform::kIerLineStatus | platform::kIerModemStatus;

// How each port is wired: COM1 on IRQ4, COM2 on IRQ3.
struct PortWiring {
  uint8_t vector;
  uint8_t mask_bit;
};
inline constexpr std::array<PortWiring, 2> kPorts{{{0x0C, 0x10}, {0x0B, 0x08}}};

// Each port's rings live in its own buffer area, at offsets given by the
// record. Both areas have the same layout.
inline constexpr uint16_t kBufferAreaSize = 8192 + 16 + 8192;

// Break conditions are counted at most once in this many ticks.
inline constexpr uint16_t kBreakTicks = 3;
// The watchdog serves an open port at least this often (in ticks).
inline constexpr uint16_t kWatchdogTicks = 2;

// One ring in a port's buffer area. Bytes go in at the head and come out at
// the tail; after its last byte a ring goes on at its start.
struct Ring {
  uint16_t start = 0;
  uint16_t size = 0;
  uint16_t count = 0;  // bytes waiting
  uint16_t tail = 0;   // next byte out
  uint16_t head = 0;   // next free slot
  uint16_t end = 0;    // last byte, inclusive: start + size - 1

  uint16_t Next(uint16_t at) const { return at == end ? start : static_cast<uint16_t>(at + 1); }
  // Empty, with the end placed for the size.
  void Reset() {
    count = 0;
    head = tail = start;
    end = static_cast<uint16_t>(start + size - 1);
  }
};

struct SerialPort {
  uint16_t cts_handshake = 0;
  uint8_t line_status = 0;
  uint8_t modem_status = 0;
  Ring rx;
  Ring tx;  // start 0: the rings were never set up
  uint16_t base = 0;
  // Register addresses base+1 .. base+6; the modem control address stays
  // known after close and is 0 until the first open.
  uint16_t ier_port = 0, iir_port = 0, lcr_port = 0, mcr_port = 0, lsr_port = 0, msr_port = 0;
  uint16_t bytes_sent = 0;
  uint16_t pacing_ticks = 0;
  uint16_t pacing_value = 0;
  uint16_t break_count = 0, framing_count = 0, parity_count = 0, overrun_count = 0;
  uint8_t saved_dll = 0, saved_dlm = 0, saved_ier = 0, saved_lcr = 0, saved_mcr = 0;
  platform::FarPtr saved_vector;  // segment 0: not saved
  uint16_t open = 0;
  int16_t baud_code = 0, parity = 0, stop_bits = 0, data_bits = 0;
  uint16_t held = 0;
  uint16_t tick_service = 0;
  uint16_t retry_at_tick = 0;
  uint16_t pacing_countdown = 0;
  uint16_t ticks_since_service = 0;
  uint16_t ticks_since_break = 0;
};

struct Driver {
  explicit Driver(platform::Machine& machine);
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  platform::Machine& machine;
  std::array<SerialPort, 2> ports;
  std::array<std::array<uint8_t, kBufferAreaSize>, 2> areas{};

  uint8_t service_depth = 0;
  int serving = -1;         // record index of the innermost running pass
  uint16_t exec_depth = 0;  // child programs started through DOS and not ended
  uint8_t vectors_restored = 0;
  platform::FarPtr saved_tick, saved_terminate, saved_dos;  // segment 0: not saved
  uint8_t eoi_pending = 0;

  // The driver's handler entries in this machine.
  std::array<platform::FarPtr, 2> port_entry;
  platform::FarPtr tick_entry, terminate_entry, dos_entry;
};

// The driver in the installed machine.
Driver& TheDriver();

// The checks every entry with a port argument starts with: the port number
// (1 or 2), and with `need_open` that the port is open. Writes the status;
// the port's record, or nullptr. `index_out`, when given, gets 0 or 1.
SerialPort* CheckPort(Driver& d, int16_t port, bool need_open, int16_t& status,
                      int* index_out = nullptr);

// DOS functions 35h and 25h.
platform::FarPtr GetVectorThroughDos(platform::Machine& m, uint8_t vector);
void SetVectorThroughDos(platform::Machine& m, uint8_t vector, platform::FarPtr entry);

// Ring resets, with interrupts disabled. The receive reset also reads the
// receive buffer once, dropping a byte the UART may hold.
void ResetTx(Driver& d, SerialPort& p);
void ResetRx(Driver& d, SerialPort& p);

// One service pass for the port at `index`; the caller has made sure that
// no pass for the same port is running.
void ServicePass(Driver& d, int index);

// Gives back the ports' vectors, then 1Ch, 20h and 21h.
void GiveBackVectors(Driver& d);

}  // namespace drivers::serial_resident

#endif  // PORTICO_DRIVERS_SERIAL_RESIDENT_H_
