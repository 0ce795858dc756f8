// The 8253 timer's channel 0: IRQ 0 about 18.2 times a second. The BIOS
// handler on vector 08h counts the tick in the BIOS data area (0040:006C,
// with the midnight flag at 0040:0070), calls interrupt 1Ch while IRQ 0 is
// still in service, and ends the interrupt.
#ifndef PORTICO_PLATFORM_PC_TIMER_H_
#define PORTICO_PLATFORM_PC_TIMER_H_

#include <cstdint>
#include <functional>

#include "platform/machine.h"

namespace platform {

class Timer : public Device {
 public:
  explicit Timer(Machine& machine);
  ~Timer() override;

  bool RunEvents(int64_t now) override;
  int64_t NextDeadline(int64_t now) const override;
  int64_t QuietUntil(int64_t /*now*/) const override { return next_tick_; }

  // Machine time of tick n since the machine started.
  static int64_t TickTime(int64_t n);
  // Machine time at which tick n comes.
  int64_t TimeOfTick(int64_t n) const { return start_ + TickTime(n); }
  int64_t ticks() const { return ticks_; }
  // Ticks the latest IRQ 0 stands for: more than one when the host slept
  // through ticks or was busy.
  uint32_t batch() const { return batch_; }
  // Vector 1Ch as the BIOS leaves it: a hooker that chains to it is the
  // only one on the user tick.
  FarPtr unhooked() const { return unhooked_; }

  // The handler at `entry` on vector 1Ch says through `wanted` whether it
  // needs the coming ticks. While it is the one on 1Ch and needs none, the
  // host sleeps through them until a device has events; the ticks that
  // passed are then counted together in the batch. Any other hooker of 1Ch
  // gets every tick.
  void SetTickHint(FarPtr entry, std::function<bool()> wanted);
  // While the timer sleeps through ticks: the time of the last tick still
  // to come before `event`, a time another device has something to do, so
  // that those ticks run before it as they would have; else kNever.
  int64_t WakeBefore(int64_t now, int64_t event) const;
  // A device other than the timer had events: ticks are wanted again until
  // the next one.
  void NoteDeviceEvents() { events_since_tick_ = true; }

 private:
  void BiosHandler(Registers& r);
  bool Sleeping() const;

  Machine& machine_;
  int64_t start_ = 0;
  int64_t ticks_ = 0;      // ticks raised so far
  int64_t next_tick_ = 0;  // machine time of tick ticks_ + 1
  uint32_t batch_ = 1;
  // Vector 1Ch as the BIOS leaves it, before any program hooks it.
  FarPtr unhooked_;
  FarPtr hint_entry_;
  std::function<bool()> hint_wanted_;
  bool events_since_tick_ = false;
};

}  // namespace platform

#endif  // PORTICO_PLATFORM_PC_TIMER_H_
