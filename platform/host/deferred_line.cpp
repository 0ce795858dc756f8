#include "platform/host/deferred_line.h"

#include <utility>

namespace platform {

DeferredLine::DeferredLine(Opener open, Reporter report)
    : open_(std::move(open)), report_(std::move(report)) {}

LineBackEnd* DeferredLine::Open() {
  if (state_ == State::kWaiting && !carrier_forced_off_) {
    std::string why;
    line_ = open_(&why);
    if (line_) {
      state_ = State::kOpen;
      // The UART was shown kOutputsAtOpen and may have been told otherwise
      // since; the device follows what the UART holds.
      if (!(line_->InitialModemOut() == outputs_)) line_->SetModemOut(outputs_);
    } else {
      state_ = State::kFailed;
      if (report_) report_(why);
    }
  }
  return line_.get();
}

std::optional<ReceivedByte> DeferredLine::Receive(int64_t now) {
  if (!line_) return std::nullopt;
  return line_->Receive(now);
}

bool DeferredLine::CanSend() const {
  return !line_ || line_->CanSend();
}

void DeferredLine::Send(uint8_t byte) {
  // Without a device the byte is lost, as on a port with nothing behind it.
  if (LineBackEnd* line = Open()) line->Send(byte);
}

ModemInputs DeferredLine::ModemIn(int64_t now) {
  if (!line_) return ModemInputs{};
  return line_->ModemIn(now);
}

void DeferredLine::SetModemOut(const ModemOutputs& out) {
  const bool was_open = line_ != nullptr;
  outputs_ = out;
  // Opening sets the device to `out` already when it differs.
  LineBackEnd* line = Open();
  if (line && was_open) line->SetModemOut(out);
}

void DeferredLine::ForceCarrierOff() {
  carrier_forced_off_ = true;
  if (line_) line_->ForceCarrierOff();
}

void DeferredLine::SetFormat(const LineFormat& format) {
  if (LineBackEnd* line = Open()) line->SetFormat(format);
}

void DeferredLine::SetBreak(bool on) {
  if (LineBackEnd* line = Open()) line->SetBreak(on);
}

int DeferredLine::HostDescriptor() const {
  return line_ ? line_->HostDescriptor() : -1;
}

bool DeferredLine::IsControllingTerminal() const {
  return line_ && line_->IsControllingTerminal();
}

bool DeferredLine::Quiet() const {
  // Until it is opened the line stays as it is; the UART opens it.
  return line_ ? line_->Quiet() : true;
}

int64_t DeferredLine::QuietUntil(int64_t now) const {
  return line_ ? line_->QuietUntil(now) : kNever;
}

bool DeferredLine::RunEvents(int64_t now) {
  return line_ && line_->RunEvents(now);
}

int64_t DeferredLine::NextDeadline(int64_t now) const {
  return line_ ? line_->NextDeadline(now) : kNever;
}

void DeferredLine::CollectWaits(std::vector<pollfd>& fds) {
  if (line_) line_->CollectWaits(fds);
}

void DeferredLine::OnReady(const pollfd& fd) {
  if (line_) line_->OnReady(fd);
}

void DeferredLine::Flush() {
  if (line_) line_->Flush();
}

}  // namespace platform
