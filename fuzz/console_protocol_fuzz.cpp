// The console protocol's decoder on any bytes, fed in pieces the input
// chooses; each message decoded is encoded again and must decode the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/console_protocol/messages.h"

using platform::console_protocol::Encode;
using platform::console_protocol::MessageDecoder;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 64;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  MessageDecoder decoder;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    decoder.Feed(bytes.substr(at, piece));
    while (auto message = decoder.Next()) {
      std::string again;
      Encode(*message, again);
      MessageDecoder check;
      check.Feed(again);
      auto round = check.Next();
      if (!round || !(*round == *message)) std::abort();
    }
  }
  return 0;
}
