#include "platform/host/telnet.h"

namespace platform {
namespace {

// Options the door turns on for its own side, and accepts from the client.
constexpr bool LocalAllowed(uint8_t option) {
  return option == kTelnetBinary || option == kTelnetEcho || option == kTelnetSuppressGoAhead;
}
// The client echoing too would bounce every character back: not ECHO.
constexpr bool RemoteAllowed(uint8_t option) {
  return option == kTelnetBinary || option == kTelnetSuppressGoAhead;
}

void Reply(std::string& replies, uint8_t verb, uint8_t option) {
  replies.push_back(static_cast<char>(kTelnetIac));
  replies.push_back(static_cast<char>(verb));
  replies.push_back(static_cast<char>(option));
}

}  // namespace

std::string Telnet::Greeting() {
  std::string offers;
  for (const uint8_t option : {kTelnetEcho, kTelnetSuppressGoAhead}) {
    if (local_[option] != State::kNo) continue;
    local_[option] = State::kWantYes;
    Reply(offers, kTelnetWill, option);
  }
  return offers;
}

void Telnet::Decode(const uint8_t* in, size_t length, std::string& data, std::string& replies) {
  for (size_t i = 0; i < length; ++i) {
    if (Step(in[i], replies)) data.push_back(static_cast<char>(in[i]));
  }
}

void Telnet::Decode(const ReceivedByte& byte, std::vector<ReceivedByte>& up, std::string& replies) {
  if (byte.errors || Step(byte.value, replies)) up.push_back(byte);
}

bool Telnet::Step(uint8_t byte, std::string& replies) {
  switch (mode_) {
    case Mode::kData:
      if (byte != kTelnetIac) return true;
      mode_ = Mode::kCommand;
      break;
    case Mode::kCommand:
      if (byte == kTelnetIac) {
        mode_ = Mode::kData;
        return true;
      }
      Command(byte);
      break;
    case Mode::kOption:
      Negotiate(verb_, byte, replies);
      mode_ = Mode::kData;
      break;
    case Mode::kSub:
      if (byte == kTelnetIac) {
        mode_ = Mode::kSubCommand;
      } else if (++sub_length_ > kMaxSubnegotiation) {
        mode_ = Mode::kData;  // abandoned: what follows is data again
      }
      break;
    case Mode::kSubCommand:
      if (byte == kTelnetSe) {
        mode_ = Mode::kData;
      } else if (byte == kTelnetIac) {
        // A doubled 255 inside the subnegotiation.
        mode_ = ++sub_length_ > kMaxSubnegotiation ? Mode::kData : Mode::kSub;
      } else {
        // IAC and a command inside a subnegotiation: the client lost its
        // end; take it as the end and the command as meant.
        Command(byte);
      }
      break;
  }
  return false;
}

void Telnet::EncodeByte(uint8_t byte, std::string& out) {
  out.push_back(static_cast<char>(byte));
  if (byte == kTelnetIac) out.push_back(static_cast<char>(kTelnetIac));
}

void Telnet::Command(uint8_t byte) {
  switch (byte) {
    case kTelnetWill:
    case kTelnetWont:
    case kTelnetDo:
    case kTelnetDont:
      verb_ = byte;
      mode_ = Mode::kOption;
      break;
    case kTelnetSb:
      sub_length_ = 0;
      mode_ = Mode::kSub;
      break;
    default:
      // NOP, go ahead, data mark, break, interrupt, abort output, are you
      // there, erase character or line, a stray SE: nothing for the door.
      mode_ = Mode::kData;
      break;
  }
}

void Telnet::Negotiate(uint8_t verb, uint8_t option, std::string& replies) {
  // A request for a state the option is in, or for one already refused,
  // changes nothing and is not answered.
  switch (verb) {
    case kTelnetDo:
      if (local_[option] == State::kWantYes) {
        local_[option] = State::kYes;  // the answer to our offer
      } else if (local_[option] == State::kNo) {
        const bool allowed = LocalAllowed(option);
        local_[option] = allowed ? State::kYes : State::kRefused;
        Reply(replies, allowed ? kTelnetWill : kTelnetWont, option);
      }
      break;
    case kTelnetDont:
      if (local_[option] == State::kYes) Reply(replies, kTelnetWont, option);
      // A refused offer needs no answer.
      if (local_[option] != State::kRefused) local_[option] = State::kNo;
      break;
    case kTelnetWill:
      if (remote_[option] == State::kNo) {
        const bool allowed = RemoteAllowed(option);
        remote_[option] = allowed ? State::kYes : State::kRefused;
        Reply(replies, allowed ? kTelnetDo : kTelnetDont, option);
      }
      break;
    case kTelnetWont:
      if (remote_[option] == State::kYes) {
        Reply(replies, kTelnetDont, option);
        remote_[option] = State::kNo;
      }
      break;
  }
}

}  // namespace platform
