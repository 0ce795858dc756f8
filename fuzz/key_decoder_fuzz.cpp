// Feeds any bytes to the terminal key decoder, split at arbitrary points and
// times: it must neither crash nor hang, every key text it gives is one
// byte or byte 0 with a scan code, and nothing stays pending past its
// deadline.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::KeyDecoder decoder;
  std::vector<std::string> keys;
  int64_t now = 0;
  size_t at = 0;
  while (at < size) {
    // The first byte of each chunk says how long it is and how much later
    // it arrives than the one before.
    const size_t length = 1 + data[at] % 8;
    now += (data[at] >> 3) * 20000;
    ++at;
    const size_t take = std::min(length, size - at);
    decoder.Feed(std::string_view(reinterpret_cast<const char*>(data + at), take), now, keys);
    at += take;
  }
  if (decoder.Pending()) decoder.Expire(decoder.Deadline(), keys);
  if (decoder.Pending()) std::abort();
  for (const std::string& key : keys) {
    if (key.empty() || key.size() > 2 || (key.size() == 2 && key[0] != 0)) std::abort();
  }
  return 0;
}
