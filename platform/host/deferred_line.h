// A line whose host device is opened only when the program first uses its
// port: when it programs the UART (rate and format, modem control, break)
// or sends a byte. A UART that merely polls it opens nothing.
//
// Until then the line is idle: nothing arrives, no descriptor is waited on,
// every modem input is off. DTR and RTS read as opening the device will set
// them (the first open of a serial port raises both), so the modem control
// register the driver saves at open and writes back at close is what the
// device really has; should the device come up otherwise, it is set to what
// the UART holds, and the opened line puts back what it found when it goes.
// A device that cannot be opened is a line without carrier from then on;
// the reason is reported once. After ForceCarrierOff nothing is opened.
#ifndef PORTICO_PLATFORM_HOST_DEFERRED_LINE_H_
#define PORTICO_PLATFORM_HOST_DEFERRED_LINE_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/line.h"

namespace platform {

class DeferredLine : public LineBackEnd {
 public:
  // Opens the device: the line, or nothing and the reason in `error`.
  using Opener = std::function<std::unique_ptr<LineBackEnd>(std::string* error)>;
  // Told why the device could not be opened.
  using Reporter = std::function<void(const std::string& why)>;

  // What opening a serial port gives, and so what the UART is shown.
  static constexpr ModemOutputs kOutputsAtOpen{true, true};

  enum class State { kWaiting, kOpen, kFailed };

  DeferredLine(Opener open, Reporter report);
  DeferredLine(const DeferredLine&) = delete;
  DeferredLine& operator=(const DeferredLine&) = delete;

  State state() const { return state_; }
  // The device's line once it is open, else nullptr.
  LineBackEnd* opened() const { return line_.get(); }

  // LineBackEnd
  std::optional<ReceivedByte> Receive(int64_t now) override;
  bool CanSend() const override;
  void Send(uint8_t byte) override;
  void EndOfBlock() override {
    if (line_) line_->EndOfBlock();
  }
  ModemInputs ModemIn(int64_t now) override;
  void SetModemOut(const ModemOutputs& out) override;
  ModemOutputs InitialModemOut() const override { return kOutputsAtOpen; }
  void ForceCarrierOff() override;
  void SetFormat(const LineFormat& format) override;
  void SetBreak(bool on) override;
  int HostDescriptor() const override;
  // A default device is a serial port.
  bool PollsModemLines() const override { return true; }
  bool IsControllingTerminal() const override;

  // Device
  bool Quiet() const override;
  bool RunEvents(int64_t now) override;
  int64_t QuietUntil(int64_t now) const override;
  int64_t NextDeadline(int64_t now) const override;
  void CollectWaits(std::vector<pollfd>& fds) override;
  void OnReady(const pollfd& fd) override;
  void Flush() override;

 private:
  // The device's line, opened on first call; nullptr when it failed.
  LineBackEnd* Open();

  Opener open_;
  Reporter report_;
  State state_ = State::kWaiting;
  std::unique_ptr<LineBackEnd> line_;
  ModemOutputs outputs_ = kOutputsAtOpen;  // as the UART last set them
  bool carrier_forced_off_ = false;
};

}  // namespace platform

#endif  // PORTICO_PLATFORM_HOST_DEFERRED_LINE_H_
