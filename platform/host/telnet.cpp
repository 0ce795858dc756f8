#include "platform/host/telnet.h"

namespace platform {
namespace {

constexpr uint8_t kCr = '\r';
constexpr uint8_t kLf = '\n';
constexpr uint8_t kNul = 0;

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
    const uint8_t byte = in[i];
    switch (mode_) {
      case Mode::kData:
        if (byte == kTelnetIac) {
          mode_ = Mode::kCommand;
        } else {
          Data(byte, data);
        }
        break;
      case Mode::kCommand:
        if (byte == kTelnetIac) {
          mode_ = Mode::kData;
          Data(byte, data);
        } else {
          Command(byte);
        }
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
  }
}

void Telnet::Encode(uint8_t byte, std::string& out) {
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
  switch (verb) {
    case kTelnetDo:
      if (local_[option] == State::kWantYes) {
        local_[option] = State::kYes;  // the answer to our offer
      } else if (local_[option] == State::kNo) {
        if (LocalAllowed(option)) {
          local_[option] = State::kYes;
          Reply(replies, kTelnetWill, option);
        } else {
          Reply(replies, kTelnetWont, option);
        }
      }
      break;
    case kTelnetDont:
      if (local_[option] == State::kYes) Reply(replies, kTelnetWont, option);
      local_[option] = State::kNo;  // a refused offer needs no answer
      break;
    case kTelnetWill:
      if (remote_[option] == State::kNo) {
        if (RemoteAllowed(option)) {
          remote_[option] = State::kYes;
          Reply(replies, kTelnetDo, option);
        } else {
          Reply(replies, kTelnetDont, option);
        }
      }
      break;
    case kTelnetWont:
      if (remote_[option] == State::kYes) Reply(replies, kTelnetDont, option);
      remote_[option] = State::kNo;
      break;
  }
}

void Telnet::Data(uint8_t byte, std::string& data) {
  // A telnet client ends a line with CR LF or CR NUL; the door expects the
  // CR that a terminal's Enter key sends.
  if (after_cr_ && (byte == kLf || byte == kNul)) {
    after_cr_ = false;
    return;
  }
  after_cr_ = byte == kCr;
  data.push_back(static_cast<char>(byte));
}

}  // namespace platform
