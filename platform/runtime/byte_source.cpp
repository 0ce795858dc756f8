#include "platform/runtime/byte_source.h"

#include <algorithm>
#include <cstring>

namespace platform {

size_t StringSource::Read(uint8_t* out, size_t size) {
  size_t count = std::min(size, bytes_.size() - position_);
  if (count != 0) std::memcpy(out, bytes_.data() + position_, count);
  position_ += count;
  return count;
}

}  // namespace platform
