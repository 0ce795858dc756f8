// The entries that set up, open, program and close a port, and the modem
// control lines.
#include "drivers/serial.h"

#include <array>

#include "drivers/serial_resident.h"
#include "platform/machine.h"

namespace drivers {

using serial_resident::CheckPort;
using serial_resident::Driver;
using serial_resident::GetVectorThroughDos;
using serial_resident::SerialPort;
using serial_resident::TheDriver;

namespace {

using platform::FarPtr;
using platform::Machine;

// The BIOS data area keeps the base addresses of COM1..COM4 at 0040:0000.
constexpr FarPtr kBiosComBase{0x0040, 0x0000};

struct BaudEntry {
  int16_t code;
  uint16_t divisor;  // 115200 / rate
};

// Codes above 32767 bit/s do not fit a 16-bit signed number: they are the
// rate in hundreds, negated.
constexpr std::array<BaudEntry, 17> kBaudTable{{
    {50, 2304},
    {75, 1536},
    {110, 1047},
    {134, 859},
    {150, 768},
    {300, 384},
    {600, 192},
    {1200, 96},
    {1800, 64},
    {2000, 57},
    {2400, 48},
    {4800, 24},
    {9600, 12},
    {19200, 6},
    {-384, 3},
    {-576, 2},
    {-1152, 1},
}};

// Line control bits for parity codes 0 none, 1 odd, 2 even, 3 mark, 4 space.
constexpr std::array<uint8_t, 5> kParityBits{0x00, 0x08, 0x18, 0x28, 0x38};

// The default ring layout: receive ring, a 16-byte gap, transmit ring.
constexpr uint16_t kDefaultRingSize = 8192;
constexpr uint16_t kDefaultRxStart = 0;
constexpr uint16_t kDefaultTxStart = kDefaultRxStart + kDefaultRingSize + 16;
static_assert(kDefaultTxStart + kDefaultRingSize <= serial_resident::kBufferAreaSize);

constexpr uint16_t kMinSplitRing = 128;

uint16_t BiosBase(Machine& m, int index) {
  return m.PeekWord(FarPtr{kBiosComBase.segment, static_cast<uint16_t>(index * 2)});
}

const BaudEntry* FindBaud(int16_t code) {
  for (const BaudEntry& e : kBaudTable) {
    if (e.code == code) return &e;
  }
  return nullptr;
}

// The first step of open and set line: the port number, and the port's
// base address from the BIOS data area, stored in its record. The record,
// or nullptr with the status written.
SerialPort* PortAtBiosBase(Driver& d, int16_t port, int16_t& status, int& index) {
  SerialPort* p = CheckPort(d, port, false, status, &index);
  if (!p) return nullptr;
  const uint16_t base = BiosBase(d.machine, index);
  if (base == 0) {
    status = kComBadPort;
    return nullptr;
  }
  p->base = base;
  return p;
}

// With DLAB set: the divisor latch, low byte then high byte.
void WriteDivisor(Machine& m, const SerialPort& p, uint16_t divisor) {
  m.Out(p.base, static_cast<uint8_t>(divisor));
  m.Out(p.ier_port, static_cast<uint8_t>(divisor >> 8));
}

// Steps shared by open and set line: the baud code, the line format and
// the rings. Each value is stored as it passes its check.
int16_t CheckLine(SerialPort& p, int16_t baud_code, int16_t parity, int16_t stop_bits,
                  int16_t data_bits, uint16_t& divisor, uint8_t& line_control) {
  const BaudEntry* baud = FindBaud(baud_code);
  if (!baud) return kComBadBaud;
  p.baud_code = baud_code;
  divisor = baud->divisor;
  if (static_cast<uint16_t>(parity) >= kParityBits.size()) return kComBadParity;
  p.parity = parity;
  if (stop_bits != 1 && stop_bits != 2) return kComBadStopBits;
  p.stop_bits = stop_bits;
  if (data_bits < 5 || data_bits > 8) return kComBadDataBits;
  p.data_bits = data_bits;
  line_control =
      static_cast<uint8_t>(kParityBits[parity] | ((stop_bits - 1) << 2) | (data_bits - 5));
  if (p.tx.start == 0) return kComNoBuffers;
  p.ier_port = static_cast<uint16_t>(p.base + platform::kUartInterruptEnable);
  p.iir_port = static_cast<uint16_t>(p.base + platform::kUartInterruptId);
  p.lcr_port = static_cast<uint16_t>(p.base + platform::kUartLineControl);
  p.mcr_port = static_cast<uint16_t>(p.base + platform::kUartModemControl);
  p.lsr_port = static_cast<uint16_t>(p.base + platform::kUartLineStatus);
  p.msr_port = static_cast<uint16_t>(p.base + platform::kUartModemStatus);
  return kComOk;
}

// The end of open and set line: interrupts on in the UART, the UART
// drained, the port's counters and rings reset, its IRQ unmasked.
void StartPort(Driver& d, int index) {
  Machine& m = d.machine;
  SerialPort& p = d.ports[index];
  m.Out(p.ier_port, serial_resident::kEnableAll);
  m.Out(p.mcr_port, m.In(p.mcr_port) | platform::kMcrDtr | platform::kMcrRts | platform::kMcrOut2);
  do {
    p.line_status = m.In(p.lsr_port);
    p.modem_status = m.In(p.msr_port);
    m.In(p.base);
  } while (!(m.In(p.iir_port) & platform::kIirNoInterrupt));
  p.open = 1;
  p.tick_service = 1;
  p.held = 0;
  p.ticks_since_break = 0;
  p.bytes_sent = 0;
  p.break_count = p.framing_count = p.parity_count = p.overrun_count = 0;
  p.pacing_ticks = p.pacing_value = 0;
  // A countdown left from pacing before would hold the first byte back for
  // up to 464 ticks although pacing is now off.
  p.pacing_countdown = 0;
  serial_resident::ResetTx(d, p);
  serial_resident::ResetRx(d, p);
  m.Out(platform::Pic::kMaskPort,
        m.In(platform::Pic::kMaskPort) & ~serial_resident::kPorts[index].mask_bit);
}

void SaveAndInstallVectors(Driver& d, int index) {
  Machine& m = d.machine;
  SerialPort& p = d.ports[index];
  const uint8_t vector = serial_resident::kPorts[index].vector;
  if (p.saved_vector.segment == 0) {
    p.saved_vector = GetVectorThroughDos(m, vector);
    // The first installation gives up one byte of each ring.
    --p.rx.size;
    --p.tx.size;
  }
  serial_resident::SetVectorThroughDos(m, vector, d.port_entry[index]);
  if (d.saved_tick.segment == 0) d.saved_tick = GetVectorThroughDos(m, 0x1C);
  if (d.saved_terminate.segment == 0) d.saved_terminate = GetVectorThroughDos(m, 0x20);
  if (d.saved_dos.segment == 0) d.saved_dos = GetVectorThroughDos(m, 0x21);
  // 21h last: once the DOS hook is in, it refuses to move the tick vector.
  serial_resident::SetVectorThroughDos(m, 0x1C, d.tick_entry);
  serial_resident::SetVectorThroughDos(m, 0x20, d.terminate_entry);
  serial_resident::SetVectorThroughDos(m, 0x21, d.dos_entry);
}

// Read-modify-write of one modem control bit; allowed on a closed port
// once its register address is known.
void ModemControl(int16_t port, uint8_t bit, bool on, int16_t& status) {
  Driver& d = TheDriver();
  SerialPort* p = CheckPort(d, port, false, status);
  if (!p) return;
  if (p->mcr_port == 0) {
    status = kComNeverOpened;
    return;
  }
  const uint8_t mcr = d.machine.In(p->mcr_port);
  d.machine.Out(p->mcr_port, on ? mcr | bit : mcr & ~bit);
}

}  // namespace

void ComSetBuffers(int16_t& port, int16_t& status) {
  Driver& d = TheDriver();
  SerialPort* p = CheckPort(d, port, false, status);
  if (!p) return;
  if (p->open) {
    status = kComBadPort;
    return;
  }
  p->rx.start = kDefaultRxStart;
  p->rx.size = kDefaultRingSize;
  p->tx.start = kDefaultTxStart;
  p->tx.size = kDefaultRingSize;
}

void ComOpen(int16_t& port, int16_t& baud_code, int16_t& parity, int16_t& stop_bits,
             int16_t& data_bits, int16_t& status) {
  Driver& d = TheDriver();
  Machine& m = d.machine;
  int index = 0;
  SerialPort* p = PortAtBiosBase(d, port, status, index);
  if (!p) return;
  uint16_t divisor = 0;
  uint8_t line_control = 0;
  status = CheckLine(*p, baud_code, parity, stop_bits, data_bits, divisor, line_control);
  if (status != kComOk) return;

  p->saved_mcr = m.In(p->mcr_port);
  p->saved_ier = m.In(p->ier_port);
  p->saved_lcr = m.In(p->lcr_port);
  m.Out(p->lcr_port, p->saved_lcr | platform::kLcrDlab);
  p->saved_dll = m.In(p->base);
  p->saved_dlm = m.In(p->ier_port);
  WriteDivisor(m, *p, divisor);
  m.Out(p->lcr_port, line_control);

  SaveAndInstallVectors(d, index);
  StartPort(d, index);
}

void ComSetLine(int16_t& port, int16_t& baud_code, int16_t& parity, int16_t& stop_bits,
                int16_t& data_bits, int16_t& status) {
  Driver& d = TheDriver();
  Machine& m = d.machine;
  int index = 0;
  SerialPort* p = PortAtBiosBase(d, port, status, index);
  if (!p) return;
  if (!p->open) {
    status = kComNotOpen;
    return;
  }
  // OUT2 off: until the line is set, the port is served by the tick only.
  m.Out(p->mcr_port, m.In(p->mcr_port) & ~platform::kMcrOut2);
  uint16_t divisor = 0;
  uint8_t line_control = 0;
  status = CheckLine(*p, baud_code, parity, stop_bits, data_bits, divisor, line_control);
  if (status != kComOk) return;
  m.Out(p->lcr_port, line_control);
  m.Out(p->lcr_port, line_control | platform::kLcrDlab);
  WriteDivisor(m, *p, divisor);
  m.Out(p->lcr_port, line_control);
  StartPort(d, index);
}

void ComGetLine(int16_t& port, int16_t& baud_code, int16_t& parity, int16_t& stop_bits,
                int16_t& data_bits, int16_t& status) {
  SerialPort* p = CheckPort(TheDriver(), port, true, status);
  if (!p) return;
  baud_code = p->baud_code;
  parity = p->parity;
  stop_bits = p->stop_bits;
  data_bits = p->data_bits;
}

void ComClose(int16_t& port, int16_t& status) {
  Driver& d = TheDriver();
  Machine& m = d.machine;
  int index = 0;
  SerialPort* p = CheckPort(d, port, false, status, &index);
  if (!p || !p->open) return;
  const auto& wiring = serial_resident::kPorts[index];
  m.Out(platform::Pic::kMaskPort, m.In(platform::Pic::kMaskPort) | wiring.mask_bit);
  const uint8_t line_control = m.In(p->lcr_port);
  m.Out(p->lcr_port, line_control | platform::kLcrDlab);
  m.Out(p->base, p->saved_dll);
  m.Out(p->ier_port, p->saved_dlm);
  m.Out(p->lcr_port, line_control & ~platform::kLcrDlab);
  m.Out(p->ier_port, p->saved_ier);
  m.Out(p->lcr_port, p->saved_lcr);
  m.Out(p->mcr_port, p->saved_mcr);
  p->open = 0;
  p->tick_service = 0;
  // After ComRemove nothing is saved any more, and the vector already holds
  // what was found: writing "segment 0" there would point the IRQ at 0:0.
  if (p->saved_vector.segment != 0)
    serial_resident::SetVectorThroughDos(m, wiring.vector, p->saved_vector);
}

void ComBiosPorts(int16_t& com1, int16_t& com2, int16_t& com3, int16_t& com4) {
  Machine& m = platform::TheMachine();
  int16_t* out[] = {&com1, &com2, &com3, &com4};
  for (int i = 0; i < 4; ++i)
    *out[i] = static_cast<int16_t>(BiosBase(m, i));
}

void ComSplitBuffers(int16_t& port, int16_t& receive_size, int16_t& status) {
  Driver& d = TheDriver();
  SerialPort* p = CheckPort(d, port, false, status);
  if (!p) return;
  const int32_t r = receive_size;
  const int32_t total = p->rx.size + p->tx.size;
  if (r < kMinSplitRing || r >= total || total - r < kMinSplitRing) {
    status = kComBadSplit;
    return;
  }
  const platform::InterruptsOff off(d.machine);
  p->rx.size = static_cast<uint16_t>(r);
  p->tx.start = static_cast<uint16_t>(p->rx.start + r);
  p->tx.size = static_cast<uint16_t>(total - r);
  serial_resident::ResetRx(d, *p);
  serial_resident::ResetTx(d, *p);
}

void ComCtsOn(int16_t& port, int16_t& status) {
  SerialPort* p = CheckPort(TheDriver(), port, false, status);
  if (p) p->cts_handshake = 1;
}

void ComCtsOff(int16_t& port, int16_t& status) {
  SerialPort* p = CheckPort(TheDriver(), port, false, status);
  if (p) p->cts_handshake = 0;
}

void ComDtrOn(int16_t& port, int16_t& status) {
  ModemControl(port, platform::kMcrDtr, true, status);
}

void ComDtrOff(int16_t& port, int16_t& status) {
  ModemControl(port, platform::kMcrDtr, false, status);
}

void ComRtsOn(int16_t& port, int16_t& status) {
  ModemControl(port, platform::kMcrRts, true, status);
}

void ComRtsOff(int16_t& port, int16_t& status) {
  ModemControl(port, platform::kMcrRts, false, status);
}

void ComRemove() {
  serial_resident::GiveBackVectors(TheDriver());
}

}  // namespace drivers
