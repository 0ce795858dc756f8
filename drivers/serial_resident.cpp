#include "drivers/serial_resident.h"

#include <algorithm>

#include "platform/pc/timer.h"

namespace drivers::serial_resident {
namespace {

using platform::FarPtr;
using platform::Machine;
using platform::Registers;

// DOS functions the driver calls (AH).
constexpr uint8_t kDosSetVector = 0x25;
constexpr uint8_t kDosGetVector = 0x35;

// DOS calls the hook looks at.
constexpr uint16_t kExec = 0x4B00;
constexpr uint8_t kTerminate = 0x4C;
constexpr uint8_t kOldTerminate = 0x00;
constexpr uint16_t kSetTickVector = 0x251C;

// Steps 3 to 6 of a pass: status, one byte out, one byte in, errors.
void ServeOnce(Driver& d, SerialPort& p, uint8_t* area) {
  Machine& m = d.machine;
  p.modem_status = m.In(p.msr_port);
  p.line_status = m.In(p.lsr_port);
  const uint8_t line = p.line_status;

  if ((line & platform::kLsrTransmitterEmpty) && p.tx.count > 0 && p.pacing_countdown == 0) {
    if (p.cts_handshake && !(p.modem_status & platform::kMsrCts)) {
      p.retry_at_tick = 1;
    } else {
      const uint8_t byte = area[p.tx.tail];
      p.tx.tail = p.tx.Next(p.tx.tail);
      --p.tx.count;
      m.Out(p.base, byte);
      ++p.bytes_sent;
      if (p.pacing_ticks > 0) p.pacing_countdown = p.pacing_ticks;
    }
  }

  if (line & platform::kLsrDataReady) {
    const uint8_t byte = m.In(p.base);
    if (p.rx.count < p.rx.size) {
      area[p.rx.head] = byte;
      p.rx.head = p.rx.Next(p.rx.head);
      ++p.rx.count;
    } else {
      ++p.overrun_count;  // the ring is full: the byte is dropped
    }
  }

  if (line & platform::kLsrErrors) {
    if (line & platform::kLsrBreak) {
      if (p.ticks_since_break >= kBreakTicks) {
        ++p.break_count;
        p.ticks_since_break = 0;
      }
    } else {
      p.ticks_since_break = 0;
    }
    if (line & platform::kLsrFramingError) ++p.framing_count;
    if (line & platform::kLsrParityError) ++p.parity_count;
    if (line & platform::kLsrOverrun) ++p.overrun_count;
  }
}

bool PassRunningFor(const Driver& d, int index) {
  return d.service_depth != 0 && d.serving == index;
}

void PortInterrupt(Driver& d, int index) {
  if (!PassRunningFor(d, index)) ServicePass(d, index);
  d.machine.EnableInterrupts();
  d.machine.Out(platform::Pic::kCommandPort, platform::Pic::kEndOfInterrupt);
}

// A pass started from the tick; false when one for the port is running.
bool Kick(Driver& d, int index) {
  d.machine.DisableInterrupts();
  if (PassRunningFor(d, index)) return false;
  ServicePass(d, index);
  return true;
}

// Whether the port needs the coming ticks: a countdown or retry runs, bytes
// wait to go, the port is held, or the watchdog is part-way through its
// round. A port the watchdog has just served needs none until a device has
// events or the program queues work; the ticks it sleeps through are counted
// together when ticks resume.
bool PortWantsTicks(const SerialPort& p) {
  return p.pacing_countdown > 0 || p.retry_at_tick > 0 || p.tx.count > 0 || p.held ||
         p.ticks_since_service != 0;
}

bool TicksWanted(const Driver& d) {
  // A hooker below the driver gets every tick.
  if (d.saved_tick.segment != 0 && d.saved_tick != d.machine.timer().unhooked()) return true;
  for (const SerialPort& p : d.ports) {
    if (p.tick_service && PortWantsTicks(p)) return true;
  }
  return false;
}

void Tick(Driver& d, Registers& r) {
  Machine& m = d.machine;
  if (d.saved_tick.segment != 0) m.Call(d.saved_tick, r);
  d.eoi_pending = 1;
  // The ticks this interrupt stands for, as if each had run: the watchdog
  // serves at once after a batch of two or more.
  const uint32_t batch = m.timer().batch();
  for (int index : {1, 0}) {
    SerialPort& p = d.ports[index];
    if (!p.tick_service) continue;
    p.ticks_since_service =
        static_cast<uint16_t>(std::min<uint32_t>(p.ticks_since_service + batch, kWatchdogTicks));
    p.ticks_since_break = static_cast<uint16_t>(p.ticks_since_break + batch);
    if (d.eoi_pending) {
      // End the timer's interrupt now, so the UARTs' interrupts are not
      // held off while the tick works.
      d.eoi_pending = 0;
      m.Out(platform::Pic::kCommandPort, platform::Pic::kEndOfInterrupt);
    }
    if (p.pacing_countdown > 0 && --p.pacing_countdown == 0 && Kick(d, index)) continue;
    if (p.retry_at_tick > 0 && --p.retry_at_tick == 0) Kick(d, index);
    if (p.ticks_since_service >= kWatchdogTicks) Kick(d, index);
  }
}

void DosHook(Driver& d, Registers& r) {
  // Taken before a terminate gives the vectors back and forgets them.
  const FarPtr next = d.saved_dos;
  if (r.ax == kExec) {
    ++d.exec_depth;
    d.machine.Call(next, r);
    // A failed load starts no child, so no terminate will ever lower the
    // depth again.
    if (r.carry && d.exec_depth > 0) --d.exec_depth;
    return;
  }
  if (r.ah() == kTerminate || r.ah() == kOldTerminate) {
    if (d.exec_depth == 0) {
      GiveBackVectors(d);
      d.vectors_restored = 1;
    } else {
      --d.exec_depth;
    }
  } else if (r.ax == kSetTickVector && d.exec_depth == 0 && !d.vectors_restored) {
    // The program itself may not take the tick from under the driver.
    r.carry = false;
    return;
  }
  d.machine.Call(next, r);
}

void TerminateHook(Driver& d, Registers& r) {
  const FarPtr next = d.saved_terminate;
  if (d.exec_depth > 0) {
    --d.exec_depth;
  } else {
    GiveBackVectors(d);
  }
  d.machine.Call(next, r);
}

}  // namespace

Driver::Driver(Machine& m) : machine(m) {
  for (int index = 0; index < 2; ++index)
    port_entry[index] = m.AddHandler([this, index](Registers&) { PortInterrupt(*this, index); });
  tick_entry = m.AddHandler([this](Registers& r) { Tick(*this, r); });
  m.timer().SetTickHint(tick_entry, [this] { return TicksWanted(*this); });
  terminate_entry = m.AddHandler([this](Registers& r) { TerminateHook(*this, r); });
  dos_entry = m.AddHandler([this](Registers& r) { DosHook(*this, r); });
}

Driver& TheDriver() {
  return platform::TheMachine().Resident<Driver>();
}

SerialPort* CheckPort(Driver& d, int16_t port, bool need_open, int16_t& status, int* index_out) {
  if (port != 1 && port != 2) {
    status = kComBadPort;
    return nullptr;
  }
  const int index = port - 1;
  SerialPort& p = d.ports[index];
  if (need_open && !p.open) {
    status = kComNotOpen;
    return nullptr;
  }
  status = kComOk;
  if (index_out) *index_out = index;
  return &p;
}

FarPtr GetVectorThroughDos(Machine& m, uint8_t vector) {
  Registers r;
  r.set_ah(kDosGetVector);
  r.set_al(vector);
  m.Int(0x21, r);
  return FarPtr{r.es, r.bx};
}

void SetVectorThroughDos(Machine& m, uint8_t vector, FarPtr entry) {
  Registers r;
  r.set_ah(kDosSetVector);
  r.set_al(vector);
  r.ds = entry.segment;
  r.dx = entry.offset;
  m.Int(0x21, r);
}

void ResetTx(Driver& d, SerialPort& p) {
  const platform::InterruptsOff off(d.machine);
  p.tx.Reset();
}

void ResetRx(Driver& d, SerialPort& p) {
  const platform::InterruptsOff off(d.machine);
  p.rx.Reset();
  // Before the first open there is no UART to read.
  if (p.base != 0) d.machine.In(p.base);
}

void ServicePass(Driver& d, int index) {
  SerialPort& p = d.ports[index];
  uint8_t* area = d.areas[index].data();
  ++d.service_depth;
  // A pass for the other port may nest inside this one; when it ends, this
  // port is again the one being served.
  const int outer = d.serving;
  d.serving = index;
  p.ticks_since_service = 0;
  bool serve = !p.held;
  do {
    if (serve) ServeOnce(d, p, area);
    // A held port still gets full service while its UART has an interrupt
    // pending.
    serve = true;
  } while (!(d.machine.In(p.iir_port) & platform::kIirNoInterrupt));
  d.serving = outer;
  --d.service_depth;
}

void GiveBackVectors(Driver& d) {
  for (int index : {1, 0}) {
    SerialPort& p = d.ports[index];
    if (p.saved_vector.segment == 0) continue;
    SetVectorThroughDos(d.machine, kPorts[index].vector, p.saved_vector);
    p.saved_vector = FarPtr{};
  }
  if (d.saved_tick.segment == 0) return;
  // First, so that the hook lets the tick vector through.
  d.vectors_restored = 1;
  SetVectorThroughDos(d.machine, 0x1C, d.saved_tick);
  SetVectorThroughDos(d.machine, 0x20, d.saved_terminate);
  SetVectorThroughDos(d.machine, 0x21, d.saved_dos);
  d.saved_tick = d.saved_terminate = d.saved_dos = FarPtr{};
}

}  // namespace drivers::serial_resident
