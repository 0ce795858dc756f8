// Feeds arbitrary bytes from a caller's telnet client to the decoder, in two
// reads split where the first byte says: the data never outgrows the input,
// and the answers stay within one reply per three bytes received.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/host/telnet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::Telnet telnet;
  const std::string greeting = telnet.Greeting();
  const size_t cut = size ? data[0] % (size + 1) : 0;
  std::string out, replies;
  telnet.Decode(data, cut, out, replies);
  telnet.Decode(data + cut, size - cut, out, replies);
  if (out.size() > size || replies.size() > size + greeting.size()) std::abort();
  return 0;
}
