// Where the runtime's text readers get their bytes: an open DOS file, or a
// string in tests. Read returns 0 only at the end.
#ifndef PORTICO_PLATFORM_BYTE_SOURCE_H_
#define PORTICO_PLATFORM_BYTE_SOURCE_H_

#include <cstddef>
#include <cstdint>

namespace platform {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `size` bytes into `out`; 0 at the end. Failures throw DosError.
  virtual size_t Read(uint8_t* out, size_t size) = 0;
};

}  // namespace platform

#endif  // PORTICO_PLATFORM_BYTE_SOURCE_H_
