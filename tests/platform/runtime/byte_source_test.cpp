#include "platform/runtime/byte_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

using platform::ByteSource;
using platform::StringSource;
using platform::WithoutByteOrderMark;

// Hands out at most `step` bytes a call, as a pipe or a slow file may.
class Trickle : public ByteSource {
 public:
  Trickle(std::string bytes, size_t step) : bytes_(std::move(bytes)), step_(step) {}
  size_t Read(uint8_t* out, size_t size) override {
    const size_t n = std::min({size, step_, bytes_.size() - at_});
    std::memcpy(out, bytes_.data() + at_, n);
    at_ += n;
    return n;
  }

 private:
  std::string bytes_;
  size_t step_;
  size_t at_ = 0;
};

// Everything `source` gives in reads of `block` bytes.
std::string ReadAll(ByteSource& source, size_t block) {
  std::string text;
  std::string buffer(block, '\0');
  while (const size_t n = source.Read(reinterpret_cast<uint8_t*>(buffer.data()), block))
    text.append(buffer, 0, n);
  return text;
}

TEST(WithoutByteOrderMark, DropsAMarkAtTheStartOnlyWhateverTheReadsAndBlocks) {
  const std::string mark = "\xEF\xBB\xBF";
  struct Case {
    std::string bytes;
    std::string text;
  };
  for (const Case& c : {
           Case{mark + "C:\\PCB\r\n", "C:\\PCB\r\n"},
           Case{"C:\\PCB\r\n", "C:\\PCB\r\n"},
           Case{mark, ""},
           Case{mark + mark + "x", mark + "x"},
           Case{"\xEF\xBB", "\xEF\xBB"},
           Case{"ab", "ab"},
           Case{"", ""},
       }) {
    for (const size_t step : {size_t{1}, size_t{2}, size_t{3}, size_t{4096}}) {
      for (const size_t block : {size_t{1}, size_t{3}, size_t{4096}}) {
        SCOPED_TRACE("step " + std::to_string(step) + ", block " + std::to_string(block) + ": " +
                     c.bytes);
        Trickle source(c.bytes, step);
        WithoutByteOrderMark reader(source);
        EXPECT_EQ(ReadAll(reader, block), c.text);
      }
    }
  }
  StringSource whole(mark + "line");
  WithoutByteOrderMark reader(whole);
  EXPECT_EQ(ReadAll(reader, 4096), "line");
}

}  // namespace
