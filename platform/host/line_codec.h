// The steps a caller's bytes take between a host descriptor and the UART,
// each a small codec with no I/O of its own, composed into a chain.
//
// A chain is ordered from the wire to the UART: on a terminal the line's
// error marks come first, then telnet, the line ends and the caller's
// character set:
//
//   wire <-> error marks <-> telnet <-> line ends <-> character set <-> UART
//
// Received bytes go up the chain (Decode), the door's bytes go down it
// (Encode). A step may answer on its own (telnet's replies, a probe of the
// caller's terminal); it writes the answer in the form of its wire side and
// the chain passes it down through the steps nearer the wire, so that a
// probe sent from the character set still gets telnet's escaping. A step
// may hold the door's output back for a while (Holding), and may have a
// deadline on the machine clock, which the line keeps by calling Tick.
#ifndef PORTICO_PLATFORM_HOST_LINE_CODEC_H_
#define PORTICO_PLATFORM_HOST_LINE_CODEC_H_

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/line.h"

namespace platform {

class LineCodec {
 public:
  virtual ~LineCodec() = default;

  // Appends to `replies` what the step sends when the line opens.
  virtual void Start(std::string& /*replies*/) {}
  // One byte from the wire side: appends what goes on toward the UART to
  // `up`, and the step's answers to `replies`.
  virtual void Decode(const ReceivedByte& byte, std::vector<ReceivedByte>& up,
                      std::string& replies) = 0;
  // True when Encode changes bytes; a step that does not is skipped on the
  // way down.
  virtual bool Encodes() const { return false; }
  // One byte from the UART side: appends its wire-side form to `down`.
  virtual void Encode(uint8_t byte, std::string& down) { down.push_back(static_cast<char>(byte)); }
  // A run of bytes from the UART side, as Encode would give them one by one.
  virtual void EncodeRun(std::string_view bytes, std::string& down) {
    for (const char c : bytes)
      Encode(static_cast<uint8_t>(c), down);
  }

  // True while the door's output must wait (the step does not yet know how
  // to encode it); only a Timed step holds it.
  virtual bool Holding() const { return false; }
  // True when the step may ever have a deadline; the others' are not asked.
  virtual bool Timed() const { return false; }
  // When the step next needs Tick; kNever when it does not. The first Tick
  // is the moment the line is first looked at, so a step that has not had
  // one yet asks for `now`.
  virtual int64_t Deadline(int64_t /*now*/) const { return kNever; }
  // Runs what is due at `now`; true when anything changed.
  virtual bool Tick(int64_t /*now*/, std::vector<ReceivedByte>& /*up*/, std::string& /*replies*/) {
    return false;
  }
};

class CodecChain {
 public:
  // Adds the step next nearer the UART.
  void Add(std::unique_ptr<LineCodec> codec);
  bool empty() const { return codecs_.empty(); }
  // The step of type T, or nullptr.
  template <typename T>
  const T* Find() const {
    for (const auto& codec : codecs_) {
      if (const auto* found = dynamic_cast<const T*>(codec.get())) return found;
    }
    return nullptr;
  }

  // Every step's opening bytes, as they go on the wire.
  void Start(std::string& wire);
  // A byte off the wire: what reaches the UART is appended to `up`, answers
  // in wire form to `wire`.
  void Decode(const ReceivedByte& byte, std::deque<ReceivedByte>& up, std::string& wire);
  // The door's bytes, appended to `wire` as they go out.
  void EncodeRun(std::string_view bytes, std::string& wire);
  // One byte from the UART, appended to `wire` as it goes out.
  void Encode(uint8_t byte, std::string& wire) {
    if (encoders_.empty()) {
      wire.push_back(static_cast<char>(byte));
    } else {
      EncodeBelow(encoders_.size(), byte, wire);
    }
  }

  bool Holding() const { return timed_ && AnyHolding(); }
  int64_t Deadline(int64_t now) const { return timed_ ? EarliestDeadline(now) : kNever; }
  bool Tick(int64_t now, std::deque<ReceivedByte>& up, std::string& wire);

 private:
  // Passes bytes produced at step `index` toward the UART, or the wire.
  void Up(size_t index, const std::vector<ReceivedByte>& bytes, std::deque<ReceivedByte>& up,
          std::string& wire);
  void Down(size_t index, const std::string& bytes, std::string& wire);
  // Encodes through the encoding steps below position `count` of encoders_.
  void EncodeBelow(size_t count, uint8_t byte, std::string& wire);
  bool AnyHolding() const;
  int64_t EarliestDeadline(int64_t now) const;

  std::vector<std::unique_ptr<LineCodec>> codecs_;
  // Whether any step is Timed: a chain without one is asked nothing of time
  // on the line's every event pass.
  bool timed_ = false;
  // Indexes of the steps that encode, wire first, and for each step the
  // number of encoding steps nearer the wire than it.
  std::vector<size_t> encoders_;
  std::vector<size_t> encoders_below_;
  // Per-step scratch, kept to spare allocations on every byte.
  std::vector<std::vector<ReceivedByte>> up_scratch_;
  std::vector<std::string> reply_scratch_;
  std::vector<std::string> down_scratch_;
};

}  // namespace platform

#endif  // PORTICO_PLATFORM_HOST_LINE_CODEC_H_
