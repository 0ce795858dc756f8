// The 8253 timer's channel 0: IRQ 0 about 18.2 times a second. The BIOS
// handler on vector 08h counts the tick in the BIOS data area (0040:006C,
// with the midnight flag at 0040:0070), calls interrupt 1Ch while IRQ 0 is
// still in service, and ends the interrupt.
#ifndef PORTICO_PLATFORM_PC_TIMER_H_
#define PORTICO_PLATFORM_PC_TIMER_H_

#include <cstdint>

#include "platform/machine.h"

namespace platform {

class Timer : public Device {
 public:
  explicit Timer(Machine& machine);
  ~Timer() override;

  bool RunEvents(int64_t now) override;
  int64_t NextDeadline(int64_t now) const override;

  // Machine time of tick n since the machine started.
  static int64_t TickTime(int64_t n);
  // Machine time at which tick n comes.
  int64_t TimeOfTick(int64_t n) const { return start_ + TickTime(n); }
  int64_t ticks() const { return ticks_; }

 private:
  void BiosHandler(Registers& r);

  Machine& machine_;
  int64_t start_ = 0;
  int64_t ticks_ = 0;      // ticks raised so far
  int64_t next_tick_ = 0;  // machine time of tick ticks_ + 1
  // Ticks the latest IRQ 0 stands for: more than one after a long wait.
  uint32_t batch_ = 1;
  // Vector 1Ch as the BIOS leaves it, before any program hooks it.
  FarPtr unhooked_;
};

}  // namespace platform

#endif  // PORTICO_PLATFORM_PC_TIMER_H_
