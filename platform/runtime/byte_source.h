// A ByteSource over a string, for tests and for text already in memory.
//
// WithoutByteOrderMark passes another source's bytes on less a UTF-8 byte
// order mark (EF BB BF) at their very start, which editors on Linux write
// and no DOS reader expects; a start that is only part of one stays.
#ifndef PORTICO_PLATFORM_RUNTIME_BYTE_SOURCE_H_
#define PORTICO_PLATFORM_RUNTIME_BYTE_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/byte_source.h"

namespace platform {

// The bytes of a string, read from the start; the source owns its copy.
class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string bytes) : bytes_(std::move(bytes)) {}
  size_t Read(uint8_t* out, size_t size) override;

 private:
  std::string bytes_;
  size_t position_ = 0;
};

class WithoutByteOrderMark : public ByteSource {
 public:
  explicit WithoutByteOrderMark(ByteSource& source) : source_(source) {}
  size_t Read(uint8_t* out, size_t size) override;

 private:
  ByteSource& source_;
  // The first bytes, kept back until they are known not to be a mark.
  uint8_t held_[3] = {};
  size_t held_count_ = 0;
  size_t held_position_ = 0;
  bool started_ = false;
};

}  // namespace platform

#endif  // PORTICO_PLATFORM_RUNTIME_BYTE_SOURCE_H_
