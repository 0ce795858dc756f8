#include "tests/support/scripted_line.h"

#include <algorithm>
#include <memory>

namespace testing_support {

ScriptedLine::ScriptedLine() = default;

void ScriptedLine::TypeAt(int64_t at, std::string_view bytes) {
  for (const char c : bytes)
    TypeWithErrors(static_cast<uint8_t>(c), 0, at);
}

void ScriptedLine::TypeWithErrors(uint8_t value, uint8_t errors, int64_t at) {
  // Characters arrive in order: one queued after a later one waits for it.
  if (!incoming_.empty()) at = std::max(at, incoming_.back().at);
  incoming_.push_back(Incoming{at, platform::ReceivedByte{value, errors}});
}

void ScriptedLine::SetCarrier(bool on, int64_t at) {
  changes_.push_back(ModemChange{at, Input::kCarrier, on});
}

void ScriptedLine::SetCts(bool on, int64_t at) {
  changes_.push_back(ModemChange{at, Input::kCts, on});
}

void ScriptedLine::SetDsr(bool on, int64_t at) {
  changes_.push_back(ModemChange{at, Input::kDsr, on});
}

void ScriptedLine::SetRing(bool on, int64_t at) {
  changes_.push_back(ModemChange{at, Input::kRing, on});
}

std::string ScriptedLine::TakeSent() {
  std::string taken;
  taken.swap(sent_);
  return taken;
}

size_t ScriptedLine::Unread() const {
  return incoming_.size();
}

std::optional<platform::ReceivedByte> ScriptedLine::Receive(int64_t now) {
  if (incoming_.empty() || incoming_.front().at > now) return std::nullopt;
  const platform::ReceivedByte byte = incoming_.front().byte;
  incoming_.pop_front();
  return byte;
}

void ScriptedLine::Send(uint8_t byte) {
  sent_.push_back(static_cast<char>(byte));
  if (timed_by_) send_times_.push_back(timed_by_->Now());
}

platform::ModemInputs ScriptedLine::ModemIn(int64_t now) {
  ApplyModemChanges(now);
  return modem_in_;
}

void ScriptedLine::ApplyModemChanges(int64_t now) {
  // Due changes apply in time order; equal times in the order given.
  std::stable_sort(changes_.begin(), changes_.end(),
                   [](const ModemChange& a, const ModemChange& b) { return a.at < b.at; });
  size_t done = 0;
  for (; done < changes_.size() && changes_[done].at <= now; ++done) {
    const ModemChange& change = changes_[done];
    switch (change.input) {
      case Input::kCarrier:
        modem_in_.dcd = change.on;
        break;
      case Input::kCts:
        modem_in_.cts = change.on;
        break;
      case Input::kDsr:
        modem_in_.dsr = change.on;
        break;
      case Input::kRing:
        modem_in_.ri = change.on;
        break;
    }
  }
  changes_.erase(changes_.begin(), changes_.begin() + static_cast<std::ptrdiff_t>(done));
}

int64_t ScriptedLine::NextDeadline(int64_t now) const {
  // Only what is still to come: a character that has arrived but waits for
  // the UART is no reason to wake.
  int64_t next = platform::kNever;
  for (const Incoming& in : incoming_) {
    if (in.at > now) {
      next = std::min(next, in.at);
      break;
    }
  }
  for (const ModemChange& change : changes_) {
    if (change.at > now) next = std::min(next, change.at);
  }
  return next;
}

ScriptedLine& AttachScriptedLine(platform::Machine& machine, int index) {
  auto line = std::make_unique<ScriptedLine>();
  ScriptedLine& ref = *line;
  machine.AttachLine(index, std::move(line));
  return ref;
}

}  // namespace testing_support
