// Feeds any bytes to the terminal key decoder, split at arbitrary points and
// times: it must neither crash nor hang, every key text it gives is one
// byte or byte 0 with a scan code, and nothing stays pending past its
// deadline. The same bytes as a caller's keys on a UTF-8 line (line ends,
// then the character set, the probe of an `auto` line's terminal on the
// same times): never more keys than bytes, no LF left, the keys typed while
// the probe waited all there in the end.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/charset_codec.h"
#include "platform/host/key_decoder.h"
#include "platform/host/line_codec.h"
#include "platform/host/line_ends.h"

namespace {

// Hands the bytes to `arrive` in chunks, each with the time it arrives:
// the first byte of each chunk says how long it is and how much later it
// arrives than the one before. The time of the last.
template <typename Arrive>
int64_t InChunks(const uint8_t* data, size_t size, Arrive arrive) {
  int64_t now = 0;
  size_t at = 0;
  while (at < size) {
    const size_t length = 1 + data[at] % 8;
    now += (data[at] >> 3) * 20000;
    ++at;
    const size_t take = std::min(length, size - at);
    arrive(now, std::string_view(reinterpret_cast<const char*>(data + at), take));
    at += take;
  }
  return now;
}

void CallerKeys(const uint8_t* data, size_t size, platform::CallerCharset charset) {
  platform::CodecChain chain;
  chain.Add(std::make_unique<platform::LineEnds>());
  chain.Add(std::make_unique<platform::CharsetCodec>(charset));
  std::string wire;
  chain.Start(wire);
  std::deque<platform::ReceivedByte> keys;
  int64_t now = InChunks(data, size, [&](int64_t at, std::string_view chunk) {
    chain.Tick(at, keys, wire);
    for (const char byte : chunk)
      chain.Decode(platform::ReceivedByte{static_cast<uint8_t>(byte), 0}, keys, wire);
  });
  // Past every deadline: the probe and its late answer are over.
  for (int i = 0; i < 3; ++i) {
    now = std::max(now + 1, chain.Deadline(now) == platform::kNever ? now : chain.Deadline(now));
    chain.Tick(now, keys, wire);
  }
  if (chain.Holding() || chain.Deadline(now) != platform::kNever) std::abort();
  if (keys.size() > size) std::abort();
  for (const platform::ReceivedByte& key : keys) {
    if (key.value == '\n') std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::KeyDecoder decoder;
  std::vector<std::string> keys;
  InChunks(data, size,
           [&](int64_t now, std::string_view chunk) { decoder.Feed(chunk, now, keys); });
  if (decoder.Pending()) decoder.Expire(decoder.Deadline(), keys);
  if (decoder.Pending()) std::abort();
  for (const std::string& key : keys) {
    if (key.empty() || key.size() > 2 || (key.size() == 2 && key[0] != 0)) std::abort();
  }
  CallerKeys(data, size, platform::CallerCharset::kUtf8);
  CallerKeys(data, size, platform::CallerCharset::kAuto);
  return 0;
}
