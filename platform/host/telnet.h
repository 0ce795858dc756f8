// The telnet side of a caller's line, with no I/O of its own.
//
// Decode takes what the caller's client sent and keeps only the data:
// commands, option negotiation and subnegotiation are removed (a
// subnegotiation longer than kMaxSubnegotiation is abandoned, so a hostile
// peer costs no memory and cannot swallow the line for ever), IAC IAC is
// byte 255; line ends are left as they came (see line_ends.h). Answers to
// the client's requests go to `replies`, to be sent as they are. The door
// offers ECHO and SUPPRESS-GO-AHEAD (Greeting) and accepts BINARY both ways;
// everything else is refused, once per option and side: a request is
// answered only when it changes the option's state (a refusal moves it from
// "not asked" to "refused"), so two sides never loop and a client repeating
// a request costs no output. Encode doubles byte 255 for the wire.
//
// As a step of a line's codec chain it sits next to the wire; a byte that
// came with a line error is no telnet data and passes as it is.
#ifndef PORTICO_PLATFORM_HOST_TELNET_H_
#define PORTICO_PLATFORM_HOST_TELNET_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/line_codec.h"

namespace platform {

enum TelnetByte : uint8_t {
  kTelnetSe = 240,  // end of subnegotiation
  kTelnetNop = 241,
  kTelnetSb = 250,  // start of subnegotiation
  kTelnetWill = 251,
  kTelnetWont = 252,
  kTelnetDo = 253,
  kTelnetDont = 254,
  kTelnetIac = 255,  // interpret as command
};

enum TelnetOption : uint8_t {
  kTelnetBinary = 0,
  kTelnetEcho = 1,
  kTelnetSuppressGoAhead = 3,
};

class Telnet : public LineCodec {
 public:
  static constexpr size_t kMaxSubnegotiation = 1024;

  // The door's offers when the caller connects: WILL ECHO, WILL SGA.
  std::string Greeting();
  // Appends the caller's data to `data` and the door's answers to `replies`.
  void Decode(const uint8_t* in, size_t length, std::string& data, std::string& replies);
  // Appends one byte of the door's output as it goes on the wire.
  static void EncodeByte(uint8_t byte, std::string& out);

  // LineCodec
  void Start(std::string& replies) override { replies += Greeting(); }
  void Decode(const ReceivedByte& byte, std::vector<ReceivedByte>& up,
              std::string& replies) override;
  bool Encodes() const override { return true; }
  void Encode(uint8_t byte, std::string& down) override { EncodeByte(byte, down); }

  // Whether an option is on for the door's side (WILL) or the client's (DO).
  bool LocalEnabled(uint8_t option) const { return local_[option] == State::kYes; }
  bool RemoteEnabled(uint8_t option) const { return remote_[option] == State::kYes; }

 private:
  enum class State : uint8_t { kNo, kYes, kWantYes, kRefused };
  enum class Mode : uint8_t { kData, kCommand, kOption, kSub, kSubCommand };

  // One byte off the wire; true when it is data for the door.
  bool Step(uint8_t byte, std::string& replies);
  void Command(uint8_t byte);
  void Negotiate(uint8_t verb, uint8_t option, std::string& replies);

  Mode mode_ = Mode::kData;
  uint8_t verb_ = 0;
  size_t sub_length_ = 0;
  std::array<State, 256> local_{};
  std::array<State, 256> remote_{};
};

}  // namespace platform

#endif  // PORTICO_PLATFORM_HOST_TELNET_H_
