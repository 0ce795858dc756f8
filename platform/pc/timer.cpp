#include "platform/pc/timer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/pc/pic.h"

namespace platform {
namespace {

// The BIOS tick count is a double word: low word at 006Ch, high at 006Eh.
constexpr FarPtr kTickCountLow{0x0040, 0x006C};
constexpr FarPtr kTickCountHigh{0x0040, 0x006E};
constexpr FarPtr kMidnightFlag{0x0040, 0x0070};
constexpr uint32_t kTicksPerDay = 0x1800B0;
// A host that was busy for longer than this does not replay every tick it
// missed; it goes on from now, as a PC whose interrupts were off would.
constexpr int64_t kMaxCatchUpTicks = 4;

void WriteTickCount(Machine& machine, uint32_t count) {
  machine.PokeWord(kTickCountLow, static_cast<uint16_t>(count));
  machine.PokeWord(kTickCountHigh, static_cast<uint16_t>(count >> 16));
}

uint32_t ReadTickCount(const Machine& machine) {
  return machine.PeekWord(kTickCountLow) |
         (static_cast<uint32_t>(machine.PeekWord(kTickCountHigh)) << 16);
}

}  // namespace

Timer::Timer(Machine& machine)
    : machine_(machine),
      start_(machine.Now()),
      next_tick_(start_ + TickTime(1)),
      unhooked_(machine.GetVector(0x1C)) {
  // The tick count starts at the time of day, as the BIOS sets it at boot.
  const double seconds = static_cast<double>(machine.Wall().micros_since_midnight) / 1e6;
  WriteTickCount(machine, static_cast<uint32_t>(seconds * kTicksPerSecond) % kTicksPerDay);
  machine.SetVector(0x08, machine.AddHandler([this](Registers& r) { BiosHandler(r); }));
  machine.AddDevice(this);
}

Timer::~Timer() {
  machine_.RemoveDevice(this);
}

int64_t Timer::TickTime(int64_t n) {
  return static_cast<int64_t>(std::ceil(static_cast<double>(n) * 1e6 / kTicksPerSecond));
}

bool Timer::RunEvents(int64_t now) {
  if (now < next_tick_) return false;
  const int64_t elapsed = now - start_;
  const int64_t due = static_cast<int64_t>(static_cast<double>(elapsed) * kTicksPerSecond / 1e6);
  const int64_t next = due - ticks_ > kMaxCatchUpTicks ? due : ticks_ + 1;
  batch_ = static_cast<uint32_t>(next - ticks_);
  events_since_tick_ = false;
  ticks_ = next;
  next_tick_ = start_ + TickTime(ticks_ + 1);
  machine_.SetIrqLine(0, true);
  machine_.SetIrqLine(0, false);
  return true;
}

bool Timer::Sleeping() const {
  const FarPtr user_tick = machine_.GetVector(0x1C);
  if (user_tick == unhooked_) return true;
  return !machine_.LinePollsModem() && user_tick == hint_entry_ && hint_wanted_ &&
         !events_since_tick_ && !hint_wanted_();
}

int64_t Timer::NextDeadline(int64_t) const {
  // While nobody hooks the user tick, or its one hooker needs no ticks, no
  // tick needs the host awake: the ticks that passed are counted together
  // at the next wake.
  return Sleeping() ? kNever : next_tick_;
}

int64_t Timer::WakeBefore(int64_t now, int64_t event) const {
  if (event == kNever || next_tick_ >= event || machine_.GetVector(0x1C) == unhooked_ ||
      !Sleeping())
    return kNever;
  int64_t n = ticks_ + 1;
  // The tick number at `event`, from the rate, then exact.
  int64_t last = static_cast<int64_t>(static_cast<double>(event - start_) * kTicksPerSecond / 1e6);
  while (last > n && TimeOfTick(last) >= event)
    --last;
  while (TimeOfTick(last + 1) < event)
    ++last;
  n = std::max(n, last);
  return std::max(TimeOfTick(n), now);
}

void Timer::SetTickHint(FarPtr entry, std::function<bool()> wanted) {
  hint_entry_ = entry;
  hint_wanted_ = std::move(wanted);
}

void Timer::BiosHandler(Registers&) {
  uint32_t count = ReadTickCount(machine_) + batch_;
  if (count >= kTicksPerDay) {
    count = 0;
    machine_.PokeByte(kMidnightFlag, 1);
  }
  WriteTickCount(machine_, count);
  Registers tick;
  machine_.Int(0x1C, tick);
  machine_.Out(Pic::kCommandPort, Pic::kEndOfInterrupt);
}

}  // namespace platform
