#include "platform/host/charset_codec.h"

namespace platform {
namespace {

constexpr uint8_t kEsc = 0x1B;
// The longest row or column figure an answer may carry.
constexpr size_t kMaxFigure = 5;
// Blanks what the probe left: three glyphs on a CP437 terminal; on a UTF-8
// one the character of no width, which some terminals keep in the cell.
constexpr char kBlankCp437Probe[] = "\r   \r";
constexpr char kBlankUtf8Probe[] = "\r \r";

bool IsDigit(uint8_t byte) {
  return byte >= '0' && byte <= '9';
}

}  // namespace

CharsetCodec::CharsetCodec(CallerCharset charset)
    : charset_(charset), encodes_(charset != CallerCharset::kCp437) {}

void CharsetCodec::Start(std::string& replies) {
  if (charset_ != CallerCharset::kAuto || probed_) return;
  probed_ = true;
  replies += kProbe;
}

void CharsetCodec::Decode(const ReceivedByte& byte, std::vector<ReceivedByte>& up,
                          std::string& replies) {
  if (charset_ == CallerCharset::kAuto || late_) {
    Match(byte, up, replies);
  } else {
    Pass(byte, up);
  }
}

void CharsetCodec::Encode(uint8_t byte, std::string& down) {
  switch (charset_) {
    case CallerCharset::kAuto:
      held_output_.push_back(static_cast<char>(byte));
      break;
    case CallerCharset::kUtf8:
      output_.Encode(byte, down);
      break;
    case CallerCharset::kCp437:
      down.push_back(static_cast<char>(byte));
      break;
  }
}

void CharsetCodec::EncodeRun(std::string_view bytes, std::string& down) {
  if (charset_ != CallerCharset::kUtf8) {
    LineCodec::EncodeRun(bytes, down);
    return;
  }
  down.reserve(down.size() + bytes.size() + bytes.size() / 2);
  for (const char c : bytes)
    output_.Encode(static_cast<uint8_t>(c), down);
}

int64_t CharsetCodec::Deadline(int64_t now) const {
  if (charset_ == CallerCharset::kAuto) return timed_ ? deadline_ : now;
  return late_ ? late_until_ : kNever;
}

bool CharsetCodec::Tick(int64_t now, std::vector<ReceivedByte>& up, std::string& replies) {
  if (charset_ == CallerCharset::kAuto) {
    if (!timed_) {
      timed_ = true;
      deadline_ = now + kProbeTimeout;
      late_until_ = now + kLateReplyWindow;
      return false;
    }
    if (now < deadline_) return false;
    // No answer in time: a begun one may still end, after the door's first
    // keys were let through.
    late_ = true;
    Decide(CallerCharset::kCp437, up, replies);
    return true;
  }
  if (!late_ || now < late_until_) return false;
  late_ = false;
  Release(up);
  return true;
}

bool CharsetCodec::ContinuesReply(uint8_t byte) const {
  if (reply_.empty()) return byte == kEsc;
  if (reply_.size() == 1) return byte == '[';
  size_t figure = 0;  // digits of the figure being read
  bool second = false;
  for (size_t i = 2; i < reply_.size(); ++i) {
    if (reply_[i] == ';') {
      second = true;
      figure = 0;
    } else {
      ++figure;
    }
  }
  if (IsDigit(byte)) return figure < kMaxFigure;
  if (byte == ';') return !second && figure > 0;
  return byte == 'R' && second && figure > 0;
}

int CharsetCodec::ReplyColumn() const {
  int column = 0;
  for (size_t i = reply_.find(';') + 1; i < reply_.size() && IsDigit(reply_[i]); ++i)
    column = column * 10 + (reply_[i] - '0');
  return column;
}

void CharsetCodec::Match(const ReceivedByte& byte, std::vector<ReceivedByte>& up,
                         std::string& replies) {
  if (!byte.errors && ContinuesReply(byte.value)) {
    reply_.push_back(static_cast<char>(byte.value));
    if (byte.value != 'R') return;
    const int column = ReplyColumn();
    reply_.clear();
    if (charset_ == CallerCharset::kAuto) {
      Decide(column == 1 ? CallerCharset::kUtf8 : CallerCharset::kCp437, up, replies);
    } else {
      late_ = false;  // the late answer, taken out
    }
    return;
  }
  // Not an answer after all: what looked like its start was typed.
  Release(up);
  if (!byte.errors && byte.value == kEsc) {
    reply_.push_back(static_cast<char>(kEsc));
  } else if (charset_ == CallerCharset::kAuto) {
    typed_.push_back(byte);
  } else {
    Pass(byte, up);
  }
  if (charset_ == CallerCharset::kAuto && typed_.size() >= kMaxTypedAhead) {
    Decide(CallerCharset::kCp437, up, replies);
    late_ = false;
    Release(up);
  }
}

void CharsetCodec::Decide(CallerCharset charset, std::vector<ReceivedByte>& up,
                          std::string& replies) {
  charset_ = charset;
  replies += charset == CallerCharset::kCp437 ? kBlankCp437Probe : kBlankUtf8Probe;
  for (const char c : held_output_)
    Encode(static_cast<uint8_t>(c), replies);
  held_output_.clear();
  for (const ReceivedByte& byte : typed_)
    Pass(byte, up);
  typed_.clear();
  if (!late_) Release(up);
}

void CharsetCodec::Release(std::vector<ReceivedByte>& up) {
  for (const char c : reply_) {
    const ReceivedByte byte{static_cast<uint8_t>(c), 0};
    if (charset_ == CallerCharset::kAuto) {
      typed_.push_back(byte);
    } else {
      Pass(byte, up);
    }
  }
  reply_.clear();
}

void CharsetCodec::Pass(const ReceivedByte& byte, std::vector<ReceivedByte>& up) {
  if (charset_ != CallerCharset::kUtf8) {
    up.push_back(byte);
    return;
  }
  decoded_.clear();
  if (byte.errors) {
    input_.Abandon(decoded_);
  } else {
    input_.Decode(byte.value, decoded_);
  }
  for (const uint8_t value : decoded_)
    up.push_back(ReceivedByte{value, 0});
  if (byte.errors) up.push_back(byte);
}

}  // namespace platform
