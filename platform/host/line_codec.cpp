#include "platform/host/line_codec.h"

#include <algorithm>

namespace platform {

void CodecChain::Add(std::unique_ptr<LineCodec> codec) {
  encoders_below_.push_back(encoders_.size());
  if (codec->Encodes()) encoders_.push_back(codecs_.size());
  timed_ |= codec->Timed();
  codecs_.push_back(std::move(codec));
  up_scratch_.resize(codecs_.size());
  reply_scratch_.resize(codecs_.size());
  down_scratch_.resize(encoders_.size());
}

void CodecChain::Start(std::string& wire) {
  for (size_t i = 0; i < codecs_.size(); ++i) {
    std::string& replies = reply_scratch_[i];
    replies.clear();
    codecs_[i]->Start(replies);
    Down(i, replies, wire);
  }
}

void CodecChain::Decode(const ReceivedByte& byte, std::deque<ReceivedByte>& up, std::string& wire) {
  if (codecs_.empty()) {
    up.push_back(byte);
    return;
  }
  std::vector<ReceivedByte>& out = up_scratch_[0];
  std::string& replies = reply_scratch_[0];
  out.clear();
  replies.clear();
  codecs_[0]->Decode(byte, out, replies);
  if (!replies.empty()) Down(0, replies, wire);
  Up(0, out, up, wire);
}

void CodecChain::Up(size_t index, const std::vector<ReceivedByte>& bytes,
                    std::deque<ReceivedByte>& up, std::string& wire) {
  const size_t next = index + 1;
  if (next == codecs_.size()) {
    up.insert(up.end(), bytes.begin(), bytes.end());
    return;
  }
  for (const ReceivedByte& byte : bytes) {
    std::vector<ReceivedByte>& out = up_scratch_[next];
    std::string& replies = reply_scratch_[next];
    out.clear();
    replies.clear();
    codecs_[next]->Decode(byte, out, replies);
    if (!replies.empty()) Down(next, replies, wire);
    Up(next, out, up, wire);
  }
}

void CodecChain::EncodeRun(std::string_view bytes, std::string& wire) {
  std::string_view in = bytes;
  for (size_t k = encoders_.size(); k-- > 0;) {
    std::string& out = k == 0 ? wire : down_scratch_[k];
    if (k > 0) out.clear();
    const size_t start = out.size();
    codecs_[encoders_[k]]->EncodeRun(in, out);
    in = std::string_view(out).substr(start);
  }
  if (encoders_.empty()) wire.append(bytes);
}

void CodecChain::Down(size_t index, const std::string& bytes, std::string& wire) {
  for (const char c : bytes)
    EncodeBelow(encoders_below_[index], static_cast<uint8_t>(c), wire);
}

void CodecChain::EncodeBelow(size_t count, uint8_t byte, std::string& wire) {
  if (count == 0) {
    wire.push_back(static_cast<char>(byte));
    return;
  }
  LineCodec& codec = *codecs_[encoders_[count - 1]];
  if (count == 1) {
    codec.Encode(byte, wire);  // the step nearest the wire writes it
    return;
  }
  std::string& out = down_scratch_[count - 1];
  out.clear();
  codec.Encode(byte, out);
  for (const char c : out)
    EncodeBelow(count - 1, static_cast<uint8_t>(c), wire);
}

bool CodecChain::AnyHolding() const {
  return std::any_of(codecs_.begin(), codecs_.end(),
                     [](const auto& codec) { return codec->Holding(); });
}

int64_t CodecChain::EarliestDeadline(int64_t now) const {
  int64_t earliest = kNever;
  for (const auto& codec : codecs_)
    earliest = std::min(earliest, codec->Deadline(now));
  return earliest;
}

bool CodecChain::Tick(int64_t now, std::deque<ReceivedByte>& up, std::string& wire) {
  bool changed = false;
  for (size_t i = 0; timed_ && i < codecs_.size(); ++i) {
    if (codecs_[i]->Deadline(now) > now) continue;
    std::vector<ReceivedByte>& out = up_scratch_[i];
    std::string& replies = reply_scratch_[i];
    out.clear();
    replies.clear();
    if (!codecs_[i]->Tick(now, out, replies)) continue;
    changed = true;
    Down(i, replies, wire);
    Up(i, out, up, wire);
  }
  return changed;
}

}  // namespace platform
