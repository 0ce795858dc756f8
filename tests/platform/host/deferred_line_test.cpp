#include "platform/host/deferred_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/pc/uart.h"
#include "tests/platform/host/driver_steps.h"
#include "tests/support/scripted_line.h"
#include "tests/support/test_machine.h"

namespace platform {
namespace {

using testing_support::ScopedTestMachine;
using testing_support::ScriptedLine;

constexpr uint16_t kCom1 = 0x3F8;

// The device behind the deferred line: a scripted line that also keeps every
// change of DTR and RTS it was told, and whether its carrier was taken.
class Device : public ScriptedLine {
 public:
  void SetModemOut(const ModemOutputs& out) override {
    ScriptedLine::SetModemOut(out);
    changes.push_back(out);
  }
  void ForceCarrierOff() override { carrier_forced_off = true; }
  std::vector<ModemOutputs> changes;
  bool carrier_forced_off = false;
};

// COM1 of a machine behind a deferred line whose device is a Device, or
// fails to open with `failure` when that is not empty.
class Com1 {
 public:
  explicit Com1(Machine& machine, std::string failure = "",
                ModemOutputs device_outputs = DeferredLine::kOutputsAtOpen)
      : machine_(machine) {
    auto line = std::make_unique<DeferredLine>(
        [this, failure, device_outputs](std::string* error) -> std::unique_ptr<LineBackEnd> {
          ++opens;
          if (!failure.empty()) {
            *error = failure;
            return nullptr;
          }
          auto device = std::make_unique<Device>();
          device->SetInitialModemOut(device_outputs);
          this->device = device.get();
          return device;
        },
        [this](const std::string& why) { reports.push_back(why); });
    this->line = line.get();
    machine.AttachLine(0, std::move(line));
  }

  uint8_t In(uint16_t offset) { return machine_.In(kCom1 + offset); }
  void Out(uint16_t offset, uint8_t value) { machine_.Out(kCom1 + offset, value); }

  DeferredLine* line = nullptr;
  Device* device = nullptr;
  int opens = 0;
  std::vector<std::string> reports;

 private:
  Machine& machine_;
};

TEST(DeferredLine, PollingTheUartOpensNothing) {
  ScopedTestMachine test;
  Machine& machine = test.machine();
  Com1 com1(machine);
  for (int pass = 0; pass < 40; ++pass) {
    machine.Idle();
    for (uint16_t offset = 0; offset < 8; ++offset)
      com1.In(offset);
  }
  // What the kit does on a port it leaves closed: interrupts off, the
  // scratch register tried.
  com1.Out(kUartInterruptEnable, 0);
  com1.Out(kUartScratch, 0x55);

  EXPECT_EQ(com1.opens, 0);
  EXPECT_EQ(com1.line->state(), DeferredLine::State::kWaiting);
  EXPECT_EQ(com1.In(kUartModemStatus), 0) << "an idle line: no carrier, DSR, CTS or ring";
  EXPECT_EQ(com1.In(kUartModemControl) & (kMcrDtr | kMcrRts), kMcrDtr | kMcrRts)
      << "DTR and RTS as opening the device will set them";
  EXPECT_FALSE(com1.In(kUartLineStatus) & kLsrDataReady);
  EXPECT_EQ(com1.line->HostDescriptor(), -1);
  std::vector<pollfd> waits;
  com1.line->CollectWaits(waits);
  EXPECT_TRUE(waits.empty());
  EXPECT_EQ(com1.line->NextDeadline(machine.Now()), kNever);
  EXPECT_TRUE(com1.line->CanSend());
}

TEST(DeferredLine, FirstUseOfThePortOpensTheDeviceAndReachesIt) {
  struct Case {
    const char* what;
    std::function<void(Com1&)> use;
    std::function<bool(const Device&)> reached;
  };
  for (const Case& c : {
           Case{"line control written",
                [](Com1& p) { p.Out(kUartLineControl, 0x1A); },  // 7 data bits, even parity
                [](const Device& d) {
                  return d.formats().size() == 1 && d.formats()[0].data_bits == 7 &&
                         d.formats()[0].parity == Parity::kEven;
                }},
           Case{"DTR dropped", [](Com1& p) { p.Out(kUartModemControl, kMcrRts); },
                [](const Device& d) { return !d.dtr() && d.rts(); }},
           Case{"break sent", [](Com1& p) { p.Out(kUartLineControl, 0x03 | kLcrBreak); },
                [](const Device& d) { return d.break_on(); }},
           Case{"byte sent", [](Com1& p) { p.Out(kUartData, 'A'); },
                [](const Device& d) { return d.sent() == "A"; }},
       }) {
    ScopedTestMachine test;
    Com1 com1(test.machine());
    c.use(com1);
    test.machine().RunEvents();
    EXPECT_EQ(com1.opens, 1) << c.what;
    ASSERT_NE(com1.device, nullptr) << c.what;
    EXPECT_EQ(com1.line->state(), DeferredLine::State::kOpen) << c.what;
    EXPECT_EQ(com1.line->opened(), com1.device) << c.what;
    EXPECT_TRUE(c.reached(*com1.device)) << c.what;
  }
}

TEST(DeferredLine, DriverOpenAndCloseLeaveDtrAsTheDeviceHasIt) {
  ScopedTestMachine test;
  Machine& machine = test.machine();
  Com1 com1(machine);
  const SavedPort saved = OpenLikeTheDriver(machine, kCom1, 6);  // 19200 bit/s
  ASSERT_EQ(com1.opens, 1);
  ASSERT_EQ(com1.device->formats().size(), 1u);
  EXPECT_EQ(com1.device->formats()[0].baud, 19200);
  EXPECT_EQ(saved.mcr & (kMcrDtr | kMcrRts), kMcrDtr | kMcrRts);

  // The caller types, the door answers.
  com1.device->Type("hi");
  machine.RunEvents();
  EXPECT_EQ(com1.In(kUartData), 'h');
  machine.RunEvents();
  EXPECT_EQ(com1.In(kUartData), 'i');
  com1.Out(kUartData, 'o');
  com1.Out(kUartData, 'k');
  machine.RunEvents();
  EXPECT_EQ(com1.device->sent(), "ok");

  CloseLikeTheDriver(machine, kCom1, saved);
  EXPECT_TRUE(com1.device->changes.empty()) << "DTR or RTS was changed on the device";
  EXPECT_TRUE(com1.device->dtr());
  EXPECT_TRUE(com1.device->rts());
  EXPECT_EQ(com1.opens, 1);
}

TEST(DeferredLine, DeviceThatComesUpOtherwiseIsSetAsTheUartHoldsIt) {
  ScopedTestMachine test;
  Machine& machine = test.machine();
  Com1 com1(machine, "", ModemOutputs{false, true});
  const SavedPort saved = OpenLikeTheDriver(machine, kCom1);
  ASSERT_EQ(com1.opens, 1);
  EXPECT_EQ(com1.device->changes, (std::vector<ModemOutputs>{{true, true}}));
  CloseLikeTheDriver(machine, kCom1, saved);
  // The driver wrote back what it saved, which is what the device has now.
  EXPECT_EQ(com1.device->changes.size(), 1u);
}

TEST(DeferredLine, DeviceThatFailsToOpenIsALineWithoutCarrierSaidOnce) {
  ScopedTestMachine test;
  Machine& machine = test.machine();
  Com1 com1(machine, "/dev/ttyS0: Device or resource busy");
  const SavedPort saved = OpenLikeTheDriver(machine, kCom1);
  for (const char c : std::string("hello")) {
    com1.Out(kUartData, static_cast<uint8_t>(c));
    machine.Idle();
  }
  com1.Out(kUartModemControl, kMcrOut2);
  CloseLikeTheDriver(machine, kCom1, saved);

  EXPECT_EQ(com1.opens, 1);
  EXPECT_EQ(com1.reports, (std::vector<std::string>{"/dev/ttyS0: Device or resource busy"}));
  EXPECT_EQ(com1.line->state(), DeferredLine::State::kFailed);
  EXPECT_EQ(com1.line->opened(), nullptr);
  EXPECT_FALSE(com1.In(kUartModemStatus) & kMsrDcd);
  EXPECT_TRUE(com1.In(kUartLineStatus) & kLsrShiftEmpty) << "output must not stall";
}

TEST(DeferredLine, CarrierForcedOffBeforeUseOpensNothingAfterUseReachesTheDevice) {
  {
    ScopedTestMachine test;
    Com1 com1(test.machine());
    com1.line->ForceCarrierOff();
    OpenLikeTheDriver(test.machine(), kCom1);
    com1.Out(kUartData, 'x');
    test.machine().RunEvents();
    EXPECT_EQ(com1.opens, 0);
    EXPECT_TRUE(com1.reports.empty());
    EXPECT_FALSE(com1.In(kUartModemStatus) & kMsrDcd);
  }
  {
    ScopedTestMachine test;
    Com1 com1(test.machine());
    OpenLikeTheDriver(test.machine(), kCom1);
    ASSERT_NE(com1.device, nullptr);
    test.machine().RunEvents();
    ASSERT_TRUE(com1.In(kUartModemStatus) & kMsrDcd);
    com1.line->ForceCarrierOff();
    EXPECT_TRUE(com1.device->carrier_forced_off);
  }
}

}  // namespace
}  // namespace platform
