// Feeds arbitrary bytes to the UTF-8 input decoder of a caller's line, and
// any CP437 bytes to the encoder. Input: never more keys than bytes,
// nothing left pending after Abandon, and a line error's Abandon in the
// middle never costs a later character. Output: always well-formed UTF-8 that a
// decoder reads back without a '?' it did not have.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host/utf8.h"

namespace {

std::vector<uint8_t> DecodeAll(const uint8_t* data, size_t size, size_t abandon_at) {
  platform::Utf8Input input;
  std::vector<uint8_t> keys;
  for (size_t i = 0; i < size; ++i) {
    if (i == abandon_at) input.Abandon(keys);
    input.Decode(data[i], keys);
  }
  input.Abandon(keys);
  if (input.pending()) std::abort();
  return keys;
}

// Whether `text` is well-formed UTF-8 (shortest forms, no surrogates).
bool WellFormed(const std::string& text) {
  platform::Utf8Input check;
  std::vector<uint8_t> keys;
  size_t characters = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<uint8_t>(text[i]);
    if ((byte & 0xC0) != 0x80) ++characters;
    check.Decode(byte, keys);
  }
  check.Abandon(keys);
  if (keys.size() != characters) return false;
  for (const uint8_t key : keys) {
    if (key == '?') return false;  // '?' is never in the encoder's input below
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> whole = DecodeAll(data, size, size);
  if (whole.size() > size) std::abort();
  // Giving up a character at a line error changes only the keys up to it:
  // what the bytes after it decode to is there, unswallowed.
  const size_t cut = size ? data[0] % (size + 1) : 0;
  const std::vector<uint8_t> broken = DecodeAll(data, size, cut);
  const std::vector<uint8_t> tail = DecodeAll(data + cut, size - cut, size);
  if (broken.size() < tail.size() ||
      !std::equal(tail.begin(), tail.end(), broken.end() - static_cast<long>(tail.size()))) {
    std::abort();
  }

  platform::Utf8Output output;
  std::string shown;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] != '?') output.Encode(data[i], shown);
  }
  if (shown.size() > 3 * size || !WellFormed(shown)) std::abort();
  return 0;
}
