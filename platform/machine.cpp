#include "platform/machine.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/bios/bios.h"
#include "platform/console.h"
#include "platform/dos/dos.h"
#include "platform/line.h"
#include "platform/pc/pic.h"
#include "platform/pc/timer.h"
#include "platform/pc/uart.h"

namespace platform {

volatile sig_atomic_t g_host_signals = 0;

namespace {

constexpr uint16_t kComBase[2] = {0x3F8, 0x2F8};
constexpr int kComIrq[2] = {4, 3};

std::unique_ptr<Machine>& Installed() {
  static std::unique_ptr<Machine> machine;
  return machine;
}

}  // namespace

void Machine::Unmap::operator()(uint8_t* p) const {
  munmap(p, kMemorySize);
}

Machine::Machine(std::unique_ptr<Clock> clock)
    : clock_(std::move(clock)), virtual_clock_(clock_->IsVirtual()) {
  void* memory =
      mmap(nullptr, kMemorySize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::bad_alloc();
  memory_.reset(static_cast<uint8_t*>(memory));
  // Until something is installed, every vector points at an entry with no
  // handler behind it, which returns at once.
  const FarPtr iret = AddHandler(nullptr);
  for (int n = 0; n < 256; ++n)
    SetVector(static_cast<uint8_t>(n), iret);
  pic_ = std::make_unique<Pic>(*this);
  timer_ = std::make_unique<Timer>(*this);
  bios_ = std::make_unique<Bios>(*this);
  dos_ = std::make_unique<Dos>(*this);
  for (int i = 0; i < 2; ++i)
    uarts_[i] = std::make_unique<Uart>(*this, kComBase[i], kComIrq[i]);
}

Machine::~Machine() {
  // Resident programs first: they hold addresses of this machine's parts.
  residents_.clear();
  // Then the host bridges, while the devices they flush through are here.
  console_.reset();
  for (auto& line : lines_)
    line.reset();
}

uint16_t Machine::PeekWord(FarPtr p) const {
  const uint32_t a = p.Linear();
  return static_cast<uint16_t>(memory_[a & kMemoryMask] | (memory_[(a + 1) & kMemoryMask] << 8));
}

void Machine::PokeWord(FarPtr p, uint16_t v) {
  const uint32_t a = p.Linear();
  memory_[a & kMemoryMask] = static_cast<uint8_t>(v);
  memory_[(a + 1) & kMemoryMask] = static_cast<uint8_t>(v >> 8);
}

void Machine::ReadMemory(FarPtr p, uint8_t* out, size_t length) const {
  const uint32_t a = p.Linear();
  for (size_t i = 0; i < length; ++i)
    out[i] = memory_[(a + i) & kMemoryMask];
}

void Machine::WriteMemory(FarPtr p, const uint8_t* in, size_t length) {
  const uint32_t a = p.Linear();
  for (size_t i = 0; i < length; ++i)
    memory_[(a + i) & kMemoryMask] = in[i];
}

void Machine::MapPorts(uint16_t first, uint16_t count, PortDevice* device) {
  port_ranges_.push_back(PortRange{first, count, device});
  for (uint32_t i = 0; i < count; ++i) {
    const auto port = static_cast<uint16_t>(first + i);
    if (port < kDecodedPorts && !port_devices_[port]) port_devices_[port] = device;
  }
}

PortDevice* Machine::DeviceAt(uint16_t port) const {
  if (port < kDecodedPorts) return port_devices_[port];
  for (const PortRange& range : port_ranges_) {
    if (static_cast<uint16_t>(port - range.first) < range.count) return range.device;
  }
  return nullptr;
}

// The fast paths of a pass, defined ahead of their uses in this file so
// that every port access gets them inline.

inline void Machine::DeliverInterrupts() {
  if (interrupts_enabled_ && pic_->Requested()) DeliverRequested();
}

inline bool Machine::Pass() {
  bool any = false;
  if (pass_budget_ > 0) {
    --pass_budget_;
  } else {
    any = FullPass();
  }
  DeliverInterrupts();
  return any;
}

inline PortDevice* Machine::ShortWay(uint16_t port) {
  if (pass_budget_ <= 0 || (interrupts_enabled_ && pic_->Requested()) || port >= kDecodedPorts)
    return nullptr;
  PortDevice* device = port_devices_[port];
  if (device) --pass_budget_;
  return device;
}

uint8_t Machine::In(uint16_t port) {
  if (PortDevice* device = ShortWay(port)) return device->In(port);
  return PassAndIn(port);
}

uint8_t Machine::PassAndIn(uint16_t port) {
  Pass();
  PortDevice* device = DeviceAt(port);
  if (!device) return 0xFF;
  // Reads only ever clear an interrupt's cause (the 8259's and the UART's
  // alike): what is pending was delivered by the pass before it.
  return device->In(port);
}

void Machine::Out(uint16_t port, uint8_t value) {
  if (PortDevice* device = ShortWay(port)) {
    device->Out(port, value);
    DeliverInterrupts();  // what the write raised
    return;
  }
  PassAndOut(port, value);
}

void Machine::PassAndOut(uint16_t port, uint8_t value) {
  Pass();
  PortDevice* device = DeviceAt(port);
  if (!device) return;
  device->Out(port, value);
  DeliverInterrupts();
}

void Machine::EnableInterrupts() {
  interrupts_enabled_ = true;
  Pass();
}

void Machine::SetVector(uint8_t n, FarPtr p) {
  PokeWord(FarPtr{0, static_cast<uint16_t>(n * 4)}, p.offset);
  PokeWord(FarPtr{0, static_cast<uint16_t>(n * 4 + 2)}, p.segment);
}

FarPtr Machine::AddHandler(InterruptHandler handler) {
  // Entries are 16 bytes apart, as stubs in a ROM would be.
  handlers_.push_back(std::make_unique<InterruptHandler>(std::move(handler)));
  return FarPtr{kHandlerSegment, static_cast<uint16_t>((handlers_.size() - 1) * 16)};
}

void Machine::SetIrqLine(int irq, bool level) {
  pic_->SetLine(irq, level);
}

void Machine::AddDevice(Device* device) {
  devices_.push_back(device);
  Wake(*device);
}

void Machine::WakeAll() {
  for (Device* device : devices_)
    Wake(*device);
}

void Machine::RemoveDevice(Device* device) {
  devices_.erase(std::remove(devices_.begin(), devices_.end(), device), devices_.end());
}

bool Machine::RunEvents() {
  return Pass();
}

bool Machine::VisitDevices(int64_t now) {
  // A device's events never nest inside its own: handlers that do port I/O
  // while events run see the devices as they are.
  bool any = false;
  delivering_ = true;
  woken_ = false;
  int64_t next = kNever;
  for (size_t i = 0; i < devices_.size(); ++i) {
    Device* device = devices_[i];
    if (now < device->skip_until_) {
      next = std::min(next, device->skip_until_);
      continue;
    }
    const bool ran = device->RunEvents(now);
    // A device that did something may have more; one that did not says how
    // long it stays quiet (unless its events removed it).
    if (i < devices_.size() && devices_[i] == device) {
      device->skip_until_ = ran ? 0 : device->QuietUntil(now);
      next = std::min(next, device->skip_until_);
    }
    // Whatever a device did may be work for a tick the timer let go by.
    if (ran && timer_ && device != timer_.get()) timer_->NoteDeviceEvents();
    any |= ran;
  }
  next_visit_ = next;
  delivering_ = false;
  return any;
}

bool Machine::FullPass() {
  // Device events never nest: handlers that do port I/O while events run
  // see the devices as they are.
  if (delivering_) return false;
  // A host signal may concern any device.
  if (g_host_signals != signals_seen_) {
    signals_seen_ = g_host_signals;
    WakeAll();
  }
  // Most passes find every device quiet: one comparison decides.
  const int64_t now = ReadPassClock();
  bool any = false;
  if (woken_ || now >= next_visit_) any = VisitDevices(now);
  if (!virtual_clock_ && !woken_ && now < next_visit_) pass_budget_ = kPassesPerStamp - 1;
  return any;
}

int64_t Machine::ReadPassClock() {
  // The coarse stamp is cheap; the precise clock is read again only once
  // the stamp has moved or the idle call asked for it.
  const int64_t stamp = clock_->Stamp();
  if (!pass_time_valid_ || stamp != pass_stamp_) {
    pass_now_ = clock_->Now();
    pass_stamp_ = stamp;
    pass_time_valid_ = true;
  }
  return pass_now_;
}

void Machine::DeliverRequested() {
  do {
    const int irq = pic_->Pending();
    if (irq < 0) return;
    pic_->Acknowledge(irq);
    // Entering a hardware interrupt clears the flag; IRET restores it.
    interrupts_enabled_ = false;
    Registers r;
    Int(static_cast<uint8_t>(0x08 + irq), r);
    interrupts_enabled_ = true;
  } while (pic_->Requested());
}

void Machine::Idle(int64_t wake_by) {
  // A wait starts and ends at the precise time, so that a deadline just
  // reached runs before the host is asked to wait for it.
  pass_time_valid_ = false;
  pass_budget_ = 0;
  if (RunEvents()) return;
  // Flushing may find a peer gone, and the wait brings host input: every
  // device is visited after it.
  for (Device* device : devices_)
    device->Flush();

  const int64_t now = clock_->Now();
  const int64_t to_second =
      kMicrosPerSecond - clock_->Wall().micros_since_midnight % kMicrosPerSecond;
  int64_t deadline = std::min(now + to_second, wake_by);
  int64_t events = kNever;
  for (Device* device : devices_) {
    const int64_t next = device->NextDeadline(now);
    deadline = std::min(deadline, next);
    if (device != timer_.get()) events = std::min(events, next);
  }
  // Ticks the host sleeps through still come before a device's own events.
  deadline = std::min(deadline, timer_->WakeBefore(now, events));

  wait_fds_.clear();
  wait_owners_.clear();
  for (Device* device : devices_) {
    device->CollectWaits(wait_fds_);
    wait_owners_.resize(wait_fds_.size(), device);
  }

  int timeout_ms = 0;
  if (!clock_->IsVirtual() && deadline > now) {
    timeout_ms = static_cast<int>(std::min<int64_t>((deadline - now + 999) / 1000, 60000));
  }
  int ready = 0;
  if (!wait_fds_.empty() || timeout_ms > 0) {
    do {
      ready = poll(wait_fds_.data(), wait_fds_.size(), timeout_ms);
    } while (ready < 0 && errno == EINTR && timeout_ms == 0);
  }
  if (ready > 0) {
    for (size_t i = 0; i < wait_fds_.size(); ++i) {
      if (wait_fds_[i].revents) wait_owners_[i]->OnReady(wait_fds_[i]);
    }
  } else if (clock_->IsVirtual()) {
    clock_->AdvanceTo(std::max(deadline, now));
  }
  pass_time_valid_ = false;
  WakeAll();  // leaves no budget
  RunEvents();
}

void Machine::AttachLine(int index, std::unique_ptr<LineBackEnd> line) {
  if (lines_[index]) RemoveDevice(lines_[index].get());
  uarts_[index]->Connect(line.get());
  lines_[index] = std::move(line);
  if (lines_[index]) AddDevice(lines_[index].get());
  line_polls_modem_[index] = lines_[index] && lines_[index]->PollsModemLines();
  // The BIOS finds a port only where a line could be opened.
  PokeWord(FarPtr{0x0040, static_cast<uint16_t>(index * 2)}, lines_[index] ? kComBase[index] : 0);
}

void Machine::AttachConsole(std::unique_ptr<ConsoleFrontEnd> console) {
  if (console_) RemoveDevice(console_.get());
  console_ = std::move(console);
  if (console_) AddDevice(console_.get());
}

void Machine::Beep() {
  if (console_) console_->Beep();
}

namespace machine_internal {

Machine* g_installed = nullptr;

void NoMachine() {
  std::fputs("portico: no machine is installed\n", stderr);
  std::abort();
}

}  // namespace machine_internal

std::unique_ptr<Machine> InstallMachine(std::unique_ptr<Machine> machine) {
  std::swap(Installed(), machine);
  machine_internal::g_installed = Installed().get();
  return machine;
}

}  // namespace platform
