#include "platform/machine.h"

#include <gtest/gtest.h>

#include "platform/pc/pic.h"
#include "platform/pc/timer.h"
#include "tests/support/test_machine.h"

namespace platform {
namespace {

using MachineCore = testing_support::MachineTest;

TEST_F(MachineCore, VectorsLiveInTheTableAsOffsetThenSegment) {
  machine().SetVector(0x21, FarPtr{0x1234, 0x5678});
  EXPECT_EQ(machine().PeekWord(FarPtr{0, 0x84}), 0x5678);
  EXPECT_EQ(machine().PeekWord(FarPtr{0, 0x86}), 0x1234);
  EXPECT_EQ(machine().GetVector(0x21), (FarPtr{0x1234, 0x5678}));
}

TEST_F(MachineCore, HandlersChainThroughSavedVectors) {
  std::string order;
  const FarPtr first = machine().AddHandler([&](Registers&) { order += "a"; });
  machine().SetVector(0x60, first);
  const FarPtr saved = machine().GetVector(0x60);
  machine().SetVector(0x60, machine().AddHandler([&](Registers& r) {
    order += "b";
    machine().Call(saved, r);
  }));
  Registers r;
  machine().Int(0x60, r);
  EXPECT_EQ(order, "ba");
}

TEST_F(MachineCore, UnhandledVectorReturnsAtOnce) {
  Registers r;
  r.ax = 0x1234;
  machine().Int(0x61, r);
  machine().Call(FarPtr{0x0000, 0x0000}, r);
  EXPECT_EQ(r.ax, 0x1234);
}

TEST_F(MachineCore, UnclaimedPortsReadAllOnes) {
  EXPECT_EQ(machine().In(0x0300), 0xFF);
}

TEST_F(MachineCore, IdleOnAVirtualClockJumpsToTheNextTick) {
  int ticks = 0;
  machine().SetVector(0x1C, machine().AddHandler([&](Registers&) { ++ticks; }));
  int idles = 0;
  while (machine().Now() < 10 * kMicrosPerSecond) {
    machine().Idle();
    ++idles;
  }
  EXPECT_EQ(ticks, 182);
  // One stop per tick and per whole second: nothing in between.
  EXPECT_LE(idles, 182 + 10);
}

TEST_F(MachineCore, UnhookedTicksNeedNoWakeButAreStillCounted) {
  const auto count = [&] {
    return machine().PeekWord(FarPtr{0x40, 0x6C}) |
           static_cast<uint32_t>(machine().PeekWord(FarPtr{0x40, 0x6E})) << 16;
  };
  const uint32_t before = count();
  int idles = 0;
  while (machine().Now() < 10 * kMicrosPerSecond) {
    machine().Idle();
    ++idles;
  }
  EXPECT_LE(idles, 11);  // the whole seconds only
  EXPECT_EQ(count() - before, 182u);
}

TEST_F(MachineCore, TickCountInTheBiosDataAreaStartsAtTheTimeOfDay) {
  // 12:00:00 is half of the PC's 1573040 (0x1800B0) ticks of a day: the
  // timer's 1193180 Hz divided by 65536, 43200 s after midnight.
  const uint32_t count = machine().PeekWord(FarPtr{0x40, 0x6C}) |
                         static_cast<uint32_t>(machine().PeekWord(FarPtr{0x40, 0x6E})) << 16;
  EXPECT_EQ(count, 786520u);
}

TEST_F(MachineCore, MaskedOrDisabledInterruptsWait) {
  int calls = 0;
  machine().SetVector(0x0C, machine().AddHandler([&](Registers&) {
    ++calls;
    machine().Out(Pic::kCommandPort, Pic::kEndOfInterrupt);
  }));
  machine().SetIrqLine(4, true);
  machine().RunEvents();
  EXPECT_EQ(calls, 0);  // IRQ 4 is masked at boot
  machine().DisableInterrupts();
  machine().Out(Pic::kMaskPort, Pic::kBootMask & ~0x10);
  EXPECT_EQ(calls, 0);
  machine().EnableInterrupts();
  EXPECT_EQ(calls, 1);
  machine().RunEvents();
  EXPECT_EQ(calls, 1);  // an edge, not a level: held high, it does not repeat
}

TEST_F(MachineCore, InterruptsOffPutsTheFlagBackAsItWas) {
  int calls = 0;
  machine().SetVector(0x0C, machine().AddHandler([&](Registers&) {
    ++calls;
    machine().Out(Pic::kCommandPort, Pic::kEndOfInterrupt);
  }));
  machine().Out(Pic::kMaskPort, Pic::kBootMask & ~0x10);
  {
    const InterruptsOff off(machine());
    EXPECT_FALSE(machine().InterruptsEnabled());
    machine().SetIrqLine(4, true);
    machine().RunEvents();
    EXPECT_EQ(calls, 0);
  }
  EXPECT_TRUE(machine().InterruptsEnabled());
  EXPECT_EQ(calls, 1);  // delivered as the flag came back

  machine().DisableInterrupts();
  { const InterruptsOff off(machine()); }
  EXPECT_FALSE(machine().InterruptsEnabled());  // nested in a CLI, it stays off
}

TEST_F(MachineCore, LineInServiceHoldsLowerPriorityUntilEndOfInterrupt) {
  std::string order;
  machine().Out(Pic::kMaskPort, 0x00);
  machine().SetVector(0x0B, machine().AddHandler([&](Registers&) { order += "3"; }));
  machine().SetVector(0x0C, machine().AddHandler([&](Registers&) { order += "4"; }));
  machine().SetIrqLine(3, true);
  machine().RunEvents();
  machine().SetIrqLine(4, true);
  machine().RunEvents();
  EXPECT_EQ(order, "3");
  machine().Out(Pic::kCommandPort, Pic::kEndOfInterrupt);
  EXPECT_EQ(order, "34");
}

TEST(MachineInstall, NoMachineInstalledIsAFaultNotADefault) {
  EXPECT_DEATH(
      {
        InstallMachine(nullptr);
        TheMachine();
      },
      "no machine is installed");
}

TEST(MachineInstall, ResidentsBelongToTheirMachine) {
  struct Count {
    int value = 0;
  };
  testing_support::ScopedTestMachine first;
  ++TheMachine().Resident<Count>().value;
  {
    testing_support::ScopedTestMachine second;
    EXPECT_EQ(TheMachine().Resident<Count>().value, 0) << "a fresh machine is a fresh run";
  }
  EXPECT_EQ(TheMachine().Resident<Count>().value, 1);
}

}  // namespace
}  // namespace platform
