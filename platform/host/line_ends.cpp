#include "platform/host/line_ends.h"

namespace platform {
namespace {

constexpr uint8_t kCr = '\r';
constexpr uint8_t kLf = '\n';
constexpr uint8_t kNul = 0;

}  // namespace

void LineEnds::Decode(const ReceivedByte& byte, std::vector<ReceivedByte>& up, std::string&) {
  const bool after_cr = after_cr_;
  after_cr_ = byte.errors == 0 && byte.value == kCr;
  if (byte.errors) {
    up.push_back(byte);
  } else if (byte.value == kLf) {
    if (!after_cr) up.push_back(ReceivedByte{kCr, 0});
  } else if (byte.value != kNul || !after_cr) {
    up.push_back(byte);
  }
}

}  // namespace platform
