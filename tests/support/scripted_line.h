// A caller's line under a test's control, for in-process tests of the UART,
// the serial driver and the kit.
//
// The test queues what the caller sends (now, or at a machine time), with a
// line error or a break on any character, and switches the modem inputs
// (carrier, CTS, DSR, RI) now or at a time. Timed events are deadlines, so
// the virtual clock jumps to them when the program idles. Everything the
// program transmitted is kept in sent(), with DTR, RTS, break, the line
// format and how often output was flushed.
#ifndef PORTICO_TESTS_SUPPORT_SCRIPTED_LINE_H_
#define PORTICO_TESTS_SUPPORT_SCRIPTED_LINE_H_

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/line.h"
#include "platform/machine.h"

namespace testing_support {

class ScriptedLine : public platform::LineBackEnd {
 public:
  // Carrier, DSR and CTS on: a connected caller.
  ScriptedLine();

  // The caller sends bytes: now, or at machine time `at`.
  void Type(std::string_view bytes) { TypeAt(0, bytes); }
  void TypeAt(int64_t at, std::string_view bytes);
  // One character that arrives with line errors (platform::LineError bits).
  void TypeWithErrors(uint8_t value, uint8_t errors, int64_t at = 0);
  // A break: a 0 character with the break bit.
  void SendBreak(int64_t at = 0) { TypeWithErrors(0, platform::kLineBreak, at); }

  // Modem inputs, now or from machine time `at` on.
  void SetCarrier(bool on, int64_t at = 0);
  void SetCts(bool on, int64_t at = 0);
  void SetDsr(bool on, int64_t at = 0);
  void SetRing(bool on, int64_t at = 0);
  void DropCarrierAt(int64_t at) { SetCarrier(false, at); }

  // While false, the line takes no more characters (a stalled host).
  void SetCanSend(bool on) { can_send_ = on; }
  // A line that stands for a serial device, whose modem lines are polled.
  void SetSerialDevice(bool on) { serial_device_ = on; }
  // The DTR and RTS the line reports when it is attached.
  void SetInitialModemOut(platform::ModemOutputs out) { initial_out_ = out; }

  // What the program did.
  const std::string& sent() const { return sent_; }
  std::string TakeSent();
  // Bytes queued and not yet taken by the UART.
  size_t Unread() const;
  const platform::ModemOutputs& modem_out() const { return modem_out_; }
  bool dtr() const { return modem_out_.dtr; }
  bool rts() const { return modem_out_.rts; }
  bool break_on() const { return break_on_; }
  // Every format the UART pushed, oldest first.
  const std::vector<platform::LineFormat>& formats() const { return formats_; }
  int flushes() const { return flushes_; }
  // Machine time of each sent byte, when the test gave the line a clock.
  const std::vector<int64_t>& send_times() const { return send_times_; }
  void RecordSendTimes(const platform::Machine* machine) { timed_by_ = machine; }

  // platform::LineBackEnd
  std::optional<platform::ReceivedByte> Receive(int64_t now) override;
  bool CanSend() const override { return can_send_; }
  bool PollsModemLines() const override { return serial_device_; }
  void Send(uint8_t byte) override;
  platform::ModemInputs ModemIn(int64_t now) override;
  void SetModemOut(const platform::ModemOutputs& out) override { modem_out_ = out; }
  platform::ModemOutputs InitialModemOut() const override { return initial_out_; }
  void SetFormat(const platform::LineFormat& format) override { formats_.push_back(format); }
  void SetBreak(bool on) override { break_on_ = on; }
  int64_t NextDeadline(int64_t now) const override;
  void Flush() override { ++flushes_; }

 private:
  struct Incoming {
    int64_t at;
    platform::ReceivedByte byte;
  };
  enum class Input { kCarrier, kCts, kDsr, kRing };
  struct ModemChange {
    int64_t at;
    Input input;
    bool on;
  };

  void ApplyModemChanges(int64_t now);

  std::deque<Incoming> incoming_;     // in order of arrival
  std::vector<ModemChange> changes_;  // in the order the test gave them
  platform::ModemInputs modem_in_{true, false, true, true};
  platform::ModemOutputs modem_out_{true, true};
  platform::ModemOutputs initial_out_{true, true};
  bool can_send_ = true;
  bool serial_device_ = false;
  bool break_on_ = false;
  std::string sent_;
  std::vector<platform::LineFormat> formats_;
  std::vector<int64_t> send_times_;
  const platform::Machine* timed_by_ = nullptr;
  int flushes_ = 0;
};

// Attaches a new scripted line to COM1 (index 0) or COM2 and returns it; the
// machine owns it.
ScriptedLine& AttachScriptedLine(platform::Machine& machine, int index = 0);

}  // namespace testing_support

#endif  // PORTICO_TESTS_SUPPORT_SCRIPTED_LINE_H_
