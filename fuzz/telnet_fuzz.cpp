// Feeds arbitrary bytes from a caller's telnet client to the decoder, in two
// reads split where the first byte says: the data never outgrows the input,
// the answers stay within one reply per three bytes received, also when
// the client sends it all again (a request repeated is answered only if the
// option changed in between). Then the decoded data, escaped for the wire
// as the door escapes its own output, decodes to itself.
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

  // The same input again, after whatever command the first left unended.
  std::string again_out, again_replies;
  telnet.Decode(data, size, again_out, again_replies);
  if (again_replies.size() > size + 3) std::abort();

  std::string wire;
  for (const char c : out)
    platform::Telnet::EncodeByte(static_cast<uint8_t>(c), wire);
  platform::Telnet fresh;
  std::string round, fresh_replies;
  fresh.Decode(reinterpret_cast<const uint8_t*>(wire.data()), wire.size(), round, fresh_replies);
  if (round != out || !fresh_replies.empty()) std::abort();
  return 0;
}
