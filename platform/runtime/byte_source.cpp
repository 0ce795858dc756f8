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

size_t WithoutByteOrderMark::Read(uint8_t* out, size_t size) {
  if (!started_ && size >= 3) {
    // Read straight into the caller's block: one read for the mark and the
    // text after it.
    started_ = true;
    size_t got = 0;
    while (got < 3) {
      const size_t n = source_.Read(out + got, size - got);
      if (n == 0) break;
      got += n;
    }
    if (got >= 3 && out[0] == 0xEF && out[1] == 0xBB && out[2] == 0xBF) {
      std::memmove(out, out + 3, got - 3);
      got -= 3;
      // Nothing after the mark yet is not the end.
      if (got == 0) return source_.Read(out, size);
    }
    return got;
  }
  if (!started_) {
    started_ = true;
    while (held_count_ < 3) {
      const size_t got = source_.Read(held_ + held_count_, 3 - held_count_);
      if (got == 0) break;
      held_count_ += got;
    }
    if (held_count_ == 3 && held_[0] == 0xEF && held_[1] == 0xBB && held_[2] == 0xBF) {
      held_count_ = 0;
    }
  }
  if (held_position_ < held_count_) {
    const size_t count = std::min(size, held_count_ - held_position_);
    std::memcpy(out, held_ + held_position_, count);
    held_position_ += count;
    return count;
  }
  return source_.Read(out, size);
}

}  // namespace platform
