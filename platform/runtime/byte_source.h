// A ByteSource over a string, for tests and for text already in memory.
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

}  // namespace platform

#endif  // PORTICO_PLATFORM_RUNTIME_BYTE_SOURCE_H_
