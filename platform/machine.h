// The Machine: a tiny PC that the drivers program and that is bridged to the
// host. One process-wide instance (TheMachine()); tests install their own.
//
// It holds the first megabyte of memory (the interrupt vector table at
// 0000:0000, the BIOS data area at 0040:0000), the I/O port bus, the CPU's
// interrupt flag, the 8259 interrupt controller, the timer tick and the
// devices. There are no threads: device events run and interrupts are
// delivered at the boundaries of platform calls (port I/O, enabling
// interrupts, the idle call).
//
// Interrupt handlers are C++ functions registered at a far address in a
// handler segment; a vector is just that address, stored in the table as DOS
// keeps it, so hooking and chaining work as they did.
#ifndef PORTICO_PLATFORM_MACHINE_H_
#define PORTICO_PLATFORM_MACHINE_H_

#include <poll.h>
#include <signal.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include "platform/clock.h"

namespace platform {

struct FarPtr {
  uint16_t segment = 0;
  uint16_t offset = 0;
  uint32_t Linear() const { return (static_cast<uint32_t>(segment) << 4) + offset; }
  bool operator==(const FarPtr&) const = default;
};

// The CPU registers an interrupt handler sees and may change.
struct Registers {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, ds = 0, es = 0;
  bool carry = false;
  bool zero = false;  // ZF, for the calls that answer with it

  uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
  uint8_t al() const { return static_cast<uint8_t>(ax); }
  uint8_t bh() const { return static_cast<uint8_t>(bx >> 8); }
  uint8_t bl() const { return static_cast<uint8_t>(bx); }
  uint8_t ch() const { return static_cast<uint8_t>(cx >> 8); }
  uint8_t cl() const { return static_cast<uint8_t>(cx); }
  uint8_t dh() const { return static_cast<uint8_t>(dx >> 8); }
  uint8_t dl() const { return static_cast<uint8_t>(dx); }
  void set_ah(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FF) | (v << 8)); }
  void set_al(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00) | v); }
  void set_bh(uint8_t v) { bx = static_cast<uint16_t>((bx & 0x00FF) | (v << 8)); }
  void set_bl(uint8_t v) { bx = static_cast<uint16_t>((bx & 0xFF00) | v); }
  void set_ch(uint8_t v) { cx = static_cast<uint16_t>((cx & 0x00FF) | (v << 8)); }
  void set_cl(uint8_t v) { cx = static_cast<uint16_t>((cx & 0xFF00) | v); }
  void set_dh(uint8_t v) { dx = static_cast<uint16_t>((dx & 0x00FF) | (v << 8)); }
  void set_dl(uint8_t v) { dx = static_cast<uint16_t>((dx & 0xFF00) | v); }
};

using InterruptHandler = std::function<void(Registers&)>;

// The segment in which handler entries live (the "ROM" of the machine).
inline constexpr uint16_t kHandlerSegment = 0xF000;

// Something on the machine's bus: a UART, the timer, a console or line back
// end. The machine asks each device for its events at call boundaries and for
// what it waits on before the idle call blocks.
class Device {
 public:
  virtual ~Device() = default;
  // Runs what is due at machine time `now`; true when anything happened (a
  // byte moved, an interrupt line changed), so a drain loop keeps going.
  // Never throws: events run inside every port access and when interrupts
  // come back on, destructors included. A device that must end the program
  // does it from the idle call's wait (CollectWaits).
  virtual bool RunEvents(int64_t now) = 0;
  // The earliest machine time at which the device has something to do
  // without host input; kNever when nothing.
  virtual int64_t NextDeadline(int64_t /*now*/) const { return kNever; }
  // Host descriptors to wait on while idle.
  virtual void CollectWaits(std::vector<pollfd>& /*fds*/) {}
  // Called after a wait with the revents of each descriptor it collected.
  virtual void OnReady(const pollfd& /*fd*/) {}
  // Writes batched output; called before the machine blocks.
  virtual void Flush() {}
  // The earliest machine time at which RunEvents can have anything to do
  // while the device is left alone: no access to its ports, no idle wait,
  // no Machine::Wake. The machine leaves it out of event passes before
  // then. 0, the default, asks for every pass. A device that says more must
  // wake itself when a port access gives it work.
  virtual int64_t QuietUntil(int64_t /*now*/) const { return 0; }

 private:
  friend class Machine;
  int64_t skip_until_ = 0;  // as QuietUntil said after the last visit
};

// A device that answers a range of I/O ports. A read may clear what it
// reads but never raises an interrupt line: the machine delivers
// interrupts before every access and after a write.
class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual uint8_t In(uint16_t port) = 0;
  virtual void Out(uint16_t port, uint8_t value) = 0;
};

class Pic;
class Timer;
class Bios;
class Dos;
class Uart;
class ConsoleFrontEnd;
class LineBackEnd;

class Machine {
 public:
  explicit Machine(std::unique_ptr<Clock> clock);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Clock& clock() { return *clock_; }
  int64_t Now() const { return clock_->Now(); }
  WallTime Wall() const { return clock_->Wall(); }

  // Memory. Addresses wrap at 1 MB as on the 8088.
  uint8_t PeekByte(FarPtr p) const { return memory_[p.Linear() & kMemoryMask]; }
  uint16_t PeekWord(FarPtr p) const;
  void PokeByte(FarPtr p, uint8_t v) { memory_[p.Linear() & kMemoryMask] = v; }
  void PokeWord(FarPtr p, uint16_t v);
  void ReadMemory(FarPtr p, uint8_t* out, size_t length) const;
  void WriteMemory(FarPtr p, const uint8_t* in, size_t length);

  // I/O ports. Unclaimed ports read FFh and ignore writes.
  void MapPorts(uint16_t first, uint16_t count, PortDevice* device);
  uint8_t In(uint16_t port);
  void Out(uint16_t port, uint8_t value);

  // The CPU interrupt flag.
  void DisableInterrupts() { interrupts_enabled_ = false; }
  void EnableInterrupts();
  bool InterruptsEnabled() const { return interrupts_enabled_; }

  // Interrupt vectors, kept in the table at 0000:0000 (offset, then segment).
  FarPtr GetVector(uint8_t n) const {
    // The table's first kilobyte never wraps.
    const uint8_t* slot = &memory_[n * 4u];
    return FarPtr{static_cast<uint16_t>(slot[2] | (slot[3] << 8)),
                  static_cast<uint16_t>(slot[0] | (slot[1] << 8))};
  }
  void SetVector(uint8_t n, FarPtr p);
  // Gives a handler an entry address. The address stays valid for the
  // machine's life; entries are never reused.
  FarPtr AddHandler(InterruptHandler handler);
  // A software interrupt through the vector table.
  void Int(uint8_t n, Registers& r) { Call(GetVector(n), r); }
  // A far call to an entry (a handler chaining to the vector it saved). An
  // address with no handler behind it returns at once, like an IRET stub.
  // Inline, as Int: the console's output takes two or three software
  // interrupts for every character, and a hooker chains to the next.
  void Call(FarPtr entry, Registers& r) {
    if (entry.segment != kHandlerSegment || entry.offset % 16 != 0) return;
    const size_t index = entry.offset / 16;
    if (index >= handlers_.size()) return;
    // The handler stays put if it adds more entries while it runs.
    InterruptHandler& handler = *handlers_[index];
    if (handler) handler(r);
  }

  // Hardware interrupt lines, as wired to the master 8259 (edge triggered).
  void SetIrqLine(int irq, bool level);

  // Devices. The machine does not own them.
  void AddDevice(Device* device);
  void RemoveDevice(Device* device);
  // Something happened to a device outside its events (a port access that
  // gave it work, its line's carrier taken away): it is visited at the
  // next pass.
  void Wake(Device& device) {
    device.skip_until_ = 0;
    woken_ = true;
    pass_budget_ = 0;
  }
  void WakeAll();

  // Runs due device events and delivers pending interrupts; true when any
  // device did something.
  bool RunEvents();
  // The idle call of every polling loop: returns at once when device events
  // ran; otherwise flushes output and blocks until a descriptor is ready,
  // the next device deadline, the next whole second or `wake_by`. A
  // virtual clock jumps to that moment instead of blocking.
  void Idle(int64_t wake_by = kNever);

  // Parts of the PC. Each is created with the machine.
  Pic& pic() { return *pic_; }
  Timer& timer() { return *timer_; }
  Bios& bios() { return *bios_; }
  Dos& dos() { return *dos_; }
  // COM1 is index 0, COM2 index 1.
  Uart& uart(int index) { return *uarts_[index]; }

  // Host bridges. Attaching a line gives its port a BIOS base address word.
  void AttachLine(int index, std::unique_ptr<LineBackEnd> line);
  LineBackEnd* line(int index) { return lines_[index].get(); }
  // True while a line is a terminal device: its modem inputs are known
  // only by asking at event passes, so the timer keeps waking for its ticks.
  bool LinePollsModem() const { return line_polls_modem_[0] || line_polls_modem_[1]; }
  void AttachConsole(std::unique_ptr<ConsoleFrontEnd> console);
  ConsoleFrontEnd* console() { return console_.get(); }

  // The PC speaker's beep.
  void Beep();

  // The data a resident program keeps in this machine (a driver's records
  // and buffers, which on the PC stayed in memory with its code), and the
  // state of the one run the machine hosts (the kit's door state, the
  // door's own). Made on first use, with the machine as its argument when
  // T takes one, and freed with the machine, so a fresh machine is a fresh
  // run, as a PC was after a reboot.
  template <typename T>
  T& Resident() {
    const std::type_index key(typeid(T));
    for (auto& [k, data] : residents_) {
      if (k == key) return *static_cast<T*>(data.get());
    }
    if constexpr (std::is_constructible_v<T, Machine&>) {
      residents_.emplace_back(key, std::make_shared<T>(*this));
    } else {
      residents_.emplace_back(key, std::make_shared<T>());
    }
    return *static_cast<T*>(residents_.back().second.get());
  }

 private:
  static constexpr uint32_t kMemorySize = 1u << 20;
  static constexpr uint32_t kMemoryMask = kMemorySize - 1;

  // The pass every port access and every enabling of interrupts makes:
  // RunEvents, kept cheap for the common case of every device quiet and
  // no interrupt requested. A pass within the quiet budget only counts
  // itself; FullPass looks at signals, the clock and the devices.
  bool Pass();
  bool FullPass();
  // The device of an access that can skip its pass, which then only
  // counts down the budget: within the budget, nothing to deliver, a
  // claimed port below 400h; else nullptr, and In and Out go the long way,
  // the pass, then the access.
  PortDevice* ShortWay(uint16_t port);
  uint8_t PassAndIn(uint16_t port);
  void PassAndOut(uint16_t port, uint8_t value);
  // The device visits of a pass that found a device due.
  bool VisitDevices(int64_t now);
  void DeliverInterrupts();
  void DeliverRequested();
  // The machine time an event pass runs at.
  int64_t ReadPassClock();
  // The device that answers `port`, or nullptr.
  PortDevice* DeviceAt(uint16_t port) const;

  std::unique_ptr<Clock> clock_;
  // Zero pages mapped from the host: only the parts a program touches (the
  // vector table, the BIOS data area, what it reads and writes) take memory.
  struct Unmap {
    void operator()(uint8_t* p) const;
  };
  std::unique_ptr<uint8_t[], Unmap> memory_;
  struct PortRange {
    uint16_t first;
    uint16_t count;
    PortDevice* device;
  };
  // A handful of ranges (the 8259 and the UARTs), the first mapped
  // answering where they overlap.
  std::vector<PortRange> port_ranges_;
  // For the ports the PC's bus decodes (below 400h), the device of each,
  // so the lookup every port access makes is one load; the ranges answer
  // the ports above.
  static constexpr uint16_t kDecodedPorts = 0x400;
  std::array<PortDevice*, kDecodedPorts> port_devices_{};
  bool interrupts_enabled_ = true;
  bool delivering_ = false;
  bool pass_time_valid_ = false;
  // Set by Wake: a device waits for the next pass.
  bool woken_ = true;
  // Before this machine time every device is quiet.
  int64_t next_visit_ = 0;
  sig_atomic_t signals_seen_ = 0;
  // Passes come at every port access, thousands in a millisecond of
  // output. With a real clock, once a full pass has found every device
  // quiet until later than now, the next kPassesPerStamp - 1 passes only
  // count down the budget: nothing can be due before the clock is looked
  // at again. A Wake, the idle call and a virtual clock (which moves only
  // when told to) leave no budget, so the next pass is a full one.
  static constexpr int32_t kPassesPerStamp = 32;
  const bool virtual_clock_;
  int32_t pass_budget_ = 0;
  int64_t pass_stamp_ = 0;
  int64_t pass_now_ = 0;
  // Each on its own, so the entry a handler runs from stays put when it
  // adds more.
  std::vector<std::unique_ptr<InterruptHandler>> handlers_;
  std::vector<Device*> devices_;
  std::vector<pollfd> wait_fds_;
  std::vector<Device*> wait_owners_;

  std::unique_ptr<Pic> pic_;
  std::unique_ptr<Timer> timer_;
  std::unique_ptr<Bios> bios_;
  std::unique_ptr<Dos> dos_;
  std::array<std::unique_ptr<Uart>, 2> uarts_;
  std::array<std::unique_ptr<LineBackEnd>, 2> lines_;
  std::array<bool, 2> line_polls_modem_{};
  std::unique_ptr<ConsoleFrontEnd> console_;
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> residents_;
};

// Counted up by signal handlers (NoteHostSignal): every device of a machine
// is visited at its next full pass after a signal, which comes within
// kPassesPerStamp passes or at the idle call, whichever is first.
extern volatile sig_atomic_t g_host_signals;
// Safe in a signal handler.
inline void NoteHostSignal() {
  g_host_signals = static_cast<sig_atomic_t>(g_host_signals + 1);
}

// The process-wide machine. InstallMachine replaces it (RunOnHost installs
// the real one; tests install their own before each case) and returns the
// previous one. TheMachine() with none installed is a fault of the program:
// it says so on stderr and aborts.
namespace machine_internal {
// The installed machine, or nullptr; set by InstallMachine only.
extern Machine* g_installed;
[[noreturn]] void NoMachine();
}  // namespace machine_internal
// Inline: the drivers and the runtime ask at every call.
inline Machine& TheMachine() {
  if (!machine_internal::g_installed) [[unlikely]]
    machine_internal::NoMachine();
  return *machine_internal::g_installed;
}
std::unique_ptr<Machine> InstallMachine(std::unique_ptr<Machine> machine);

// Shorthands for the drivers, which talk to the PC as a DOS program did.
inline uint8_t In(uint16_t port) {
  return TheMachine().In(port);
}
inline void Out(uint16_t port, uint8_t value) {
  TheMachine().Out(port, value);
}
inline void DisableInterrupts() {
  TheMachine().DisableInterrupts();
}
inline void EnableInterrupts() {
  TheMachine().EnableInterrupts();
}
// PUSHF / CLI for the guard's life, then POPF: interrupts come back on only
// if they were on before (and the events that waited are run then).
class InterruptsOff {
 public:
  explicit InterruptsOff(Machine& machine)
      : machine_(machine), were_enabled_(machine.InterruptsEnabled()) {
    machine_.DisableInterrupts();
  }
  ~InterruptsOff() {
    if (were_enabled_) machine_.EnableInterrupts();
  }
  InterruptsOff(const InterruptsOff&) = delete;
  InterruptsOff& operator=(const InterruptsOff&) = delete;

 private:
  Machine& machine_;
  bool were_enabled_;
};

inline void Int(uint8_t n, Registers& r) {
  TheMachine().Int(n, r);
}
inline void Idle() {
  TheMachine().Idle();
}

}  // namespace platform

#endif  // PORTICO_PLATFORM_MACHINE_H_
