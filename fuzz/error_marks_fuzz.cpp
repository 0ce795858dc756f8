// Feeds any bytes to the decoder of a terminal's PARMRK error marks, with
// parity checking on or off as the first byte says: never more characters
// than bytes, an error only on a character that came after a mark, and
// plain data marked as the terminal marks it (each 377 doubled) decodes to
// itself without an error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/host/tty.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool parity = data[0] & 1;
  platform::ErrorMarks marks;
  std::vector<platform::ReceivedByte> out;
  size_t marks_seen = 0;
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == 0xFF) ++marks_seen;
    marks.Decode(data[i], parity, out);
  }
  if (out.size() > size) std::abort();
  size_t errors = 0;
  for (const platform::ReceivedByte& byte : out) {
    if (byte.errors) ++errors;
    if (byte.errors &
        ~(platform::kLineParityError | platform::kLineFramingError | platform::kLineBreak)) {
      std::abort();
    }
    if ((byte.errors & platform::kLineBreak) && byte.value != 0) std::abort();
  }
  if (errors > marks_seen) std::abort();

  platform::ErrorMarks fresh;
  std::vector<platform::ReceivedByte> round;
  for (size_t i = 1; i < size; ++i) {
    fresh.Decode(data[i], parity, round);
    if (data[i] == 0xFF) fresh.Decode(0xFF, parity, round);
  }
  if (round.size() != size - 1) std::abort();
  for (size_t i = 1; i < size; ++i) {
    if (round[i - 1].value != data[i] || round[i - 1].errors) std::abort();
  }
  return 0;
}
