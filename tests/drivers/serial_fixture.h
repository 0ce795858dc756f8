// What the serial driver's tests share: a machine with a scripted caller on
// COM1, a DOS that can run a child program, and shorthands for the driver's
// entries and the UART's registers.
#ifndef PORTICO_TESTS_DRIVERS_SERIAL_FIXTURE_H_
#define PORTICO_TESTS_DRIVERS_SERIAL_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "drivers/serial.h"
#include "platform/errors.h"
#include "platform/machine.h"
#include "platform/pc/pic.h"
#include "platform/pc/timer.h"
#include "platform/pc/uart.h"
#include "tests/support/scripted_line.h"
#include "tests/support/test_machine.h"

namespace serial_test {

using platform::FarPtr;
using platform::Registers;

inline constexpr uint16_t kCom1 = 0x3F8;
inline constexpr uint16_t kCom2 = 0x2F8;
// UART registers, as offsets from the base.
inline constexpr uint16_t kIer = 1, kIir = 2, kLcr = 3, kMcr = 4, kLsr = 5, kMsr = 6;

// The machine's DOS with child programs: 4B00h runs the child the test
// gives, whose own terminate ends it and returns to the exec; without one,
// the exec goes on to DOS, which refuses it. Calls of 25h are counted.
class ChildDos {
 public:
  explicit ChildDos(platform::Machine& m) : m_(m), previous_(m.GetVector(0x21)) {
    m.SetVector(0x21, m.AddHandler([this](Registers& r) { Call(r); }));
  }

  std::function<void()> child;
  int set_vector_calls = 0;

 private:
  void Call(Registers& r) {
    if (r.ah() == 0x25) ++set_vector_calls;
    if (r.ax == 0x4B00 && child) {
      ++children_;
      try {
        child();
      } catch (const platform::ProgramEnd&) {
      }
      --children_;
      r.carry = false;
      return;
    }
    // A child's end unwinds to its exec above.
    if ((r.ah() == 0x4C || r.ah() == 0x00) && children_ > 0) throw platform::ProgramEnd{r.al()};
    m_.Call(previous_, r);
  }

  platform::Machine& m_;
  FarPtr previous_;
  int children_ = 0;
};

class SerialTest : public ::testing::Test {
 protected:
  SerialTest() { Reboot(); }

  // A fresh machine with a scripted caller on COM1 and nothing on COM2:
  // the driver starts over, as after a reboot.
  void Reboot() {
    dos_.reset();
    machine_.reset();
    machine_ = std::make_unique<testing_support::ScopedTestMachine>();
    dos_ = std::make_unique<ChildDos>(machine());
    line_ = &testing_support::AttachScriptedLine(machine(), 0);
  }

  platform::Machine& machine() { return machine_->machine(); }
  testing_support::ScriptedLine& line() { return *line_; }
  ChildDos& dos() { return *dos_; }

  // ComSetBuffers, then ComOpen; the open's status.
  int16_t Open(int16_t port = 1, int16_t baud = 9600, int16_t parity = 0, int16_t stop = 1,
               int16_t data = 8) {
    int16_t status = 99;
    drivers::ComSetBuffers(port, status);
    drivers::ComOpen(port, baud, parity, stop, data, status);
    return status;
  }
  int16_t Close(int16_t port = 1) {
    int16_t status = 99;
    drivers::ComClose(port, status);
    return status;
  }
  int16_t Write(std::string text, int16_t port = 1) {
    int16_t status = 99;
    drivers::ComWrite(port, text, status);
    return status;
  }
  // Reads with a buffer of `size` bytes; returns what was read.
  std::string Read(size_t size, int16_t port = 1) {
    std::string buffer(size, '\0');
    int16_t count = -1, status = 99;
    drivers::ComRead(port, buffer, count, status);
    EXPECT_EQ(status, 0);
    return buffer.substr(0, static_cast<size_t>(count < 0 ? 0 : count));
  }
  int16_t RxCount(int16_t port = 1) {
    int16_t count = -1, status = 99;
    drivers::ComRxCount(port, count, status);
    return status != 0 ? status : count;
  }
  int16_t Pending(int16_t port = 1) {
    int16_t sent = 0, pending = -1, status = 99;
    drivers::ComTxStatus(port, sent, pending, status);
    return status != 0 ? status : pending;
  }
  int16_t ModemStatus(int16_t port = 1) {
    int16_t line_status = -1, modem_status = -1, status = 99;
    drivers::ComStatusBytes(port, line_status, modem_status, status);
    return status != 0 ? status : modem_status;
  }

  // The CTS handshake on and CTS low: queued bytes stay queued.
  void HoldTransmitter() {
    int16_t port = 1, status = 0;
    drivers::ComCtsOn(port, status);
    line().SetCts(false);
    machine().RunEvents();
  }

  uint8_t Reg(uint16_t offset, uint16_t base = kCom1) {
    return machine().In(static_cast<uint16_t>(base + offset));
  }
  void SetReg(uint16_t offset, uint8_t value, uint16_t base = kCom1) {
    machine().Out(static_cast<uint16_t>(base + offset), value);
  }
  uint16_t Divisor(uint16_t base = kCom1) {
    const uint8_t lcr = Reg(kLcr, base);
    SetReg(kLcr, lcr | 0x80, base);
    const uint16_t divisor = static_cast<uint16_t>(Reg(0, base) | (Reg(kIer, base) << 8));
    SetReg(kLcr, lcr, base);
    return divisor;
  }

  int64_t Ticks() { return machine().timer().ticks(); }
  // Idles until `n` more timer ticks have happened.
  void RunTicks(int64_t n) {
    const int64_t until = Ticks() + n;
    while (Ticks() < until)
      machine().Idle();
  }
  // Idles until just after tick `n` (counted from the machine's start).
  void RunToTick(int64_t n) { RunTicks(n - Ticks()); }
  // The number of the tick at or before machine time `t`.
  static int64_t TickAt(int64_t t) {
    int64_t n = 0;
    while (platform::Timer::TickTime(n + 1) <= t)
      ++n;
    return n;
  }

 private:
  std::unique_ptr<testing_support::ScopedTestMachine> machine_;
  std::unique_ptr<ChildDos> dos_;
  testing_support::ScriptedLine* line_ = nullptr;
};

// A line whose characters trickle in: one on every few polls of the UART,
// so that they arrive while service passes run.
class TrickleLine : public platform::LineBackEnd {
 public:
  TrickleLine(std::string incoming, int every) : incoming_(std::move(incoming)), every_(every) {
    sent_.reserve(1 << 16);
  }
  // Nothing arrives before this: the open would drain it.
  void Start() { started_ = true; }
  std::optional<platform::ReceivedByte> Receive(int64_t) override {
    if (!started_ || next_ >= incoming_.size() || ++polls_ % every_ != 0) return std::nullopt;
    return platform::ReceivedByte{static_cast<uint8_t>(incoming_[next_++]), 0};
  }
  void Send(uint8_t byte) override { sent_.push_back(static_cast<char>(byte)); }
  platform::ModemInputs ModemIn(int64_t) override { return {true, false, true, true}; }
  void SetModemOut(const platform::ModemOutputs&) override {}
  const std::string& sent() const { return sent_; }
  bool done() const { return next_ >= incoming_.size(); }

 private:
  std::string incoming_;
  size_t next_ = 0;
  int every_;
  bool started_ = false;
  long polls_ = 0;
  std::string sent_;
};

// Equal byte strings, or where they first differ.
inline ::testing::AssertionResult SameBytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at])
    ++at;
  return ::testing::AssertionFailure()
         << "lengths " << got.size() << " and " << want.size() << ", first difference at " << at;
}

inline std::string Text(size_t n, char first) {
  std::string s;
  for (size_t i = 0; i < n; ++i)
    s.push_back(static_cast<char>(first + i % 23));
  return s;
}

}  // namespace serial_test

#endif  // PORTICO_TESTS_DRIVERS_SERIAL_FIXTURE_H_
