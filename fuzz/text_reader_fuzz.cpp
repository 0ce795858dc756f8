// Any bytes as a text file read by line, item and number (the first byte
// picks the order), and as a text for the numeric value; each value must
// stay within the string limit and each number must survive its own text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/errors.h"
#include "platform/runtime/number_text.h"
#include "platform/runtime/numeric_value.h"
#include "platform/runtime/text_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using platform::DosError, platform::NumberText, platform::NumericValue, platform::TextReader,
      platform::ToSingle;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  double value = NumericValue(bytes);
  if (NumericValue(NumberText(value)) != value) std::abort();
  platform::StringSource source(bytes);
  TextReader reader(source);
  unsigned order = size > 0 ? data[0] : 0;
  try {
    for (int i = 0;; ++i) {
      switch ((order >> (i % 4 * 2)) & 3) {
        case 0:
          if (reader.ReadLine().size() > TextReader::kMaxText) std::abort();
          break;
        case 1:
          if (reader.ReadItem().size() > TextReader::kMaxText) std::abort();
          break;
        default: {
          float single = ToSingle(reader.ReadNumber());
          if (ToSingle(NumericValue(NumberText(single))) != single) std::abort();
        }
      }
    }
  } catch (const DosError& error) {
    if (error.number != platform::kInputPastEnd || !reader.AtEnd()) std::abort();
  }
  return 0;
}
