// Little-endian integers inside byte records, as DOS programs stored them:
// the low byte first, two's complement for the signed kinds. Every reader
// and writer of a binary record (PCBOARD.SYS, the users file) codes its
// integers through these, so the byte order is written down once.
//
// `at` points at the field's first byte; the caller keeps it inside the
// record. The writers take the exact value: callers clamp to the field's
// range first where a wider value could reach it.
#ifndef PORTICO_PLATFORM_RUNTIME_LITTLE_ENDIAN_H_
#define PORTICO_PLATFORM_RUNTIME_LITTLE_ENDIAN_H_

#include <cstddef>
#include <cstdint>

namespace platform {

inline uint32_t GetLittleEndian(const uint8_t* at, size_t bytes) {
  uint32_t value = 0;
  for (size_t i = bytes; i-- > 0;)
    value = (value << 8) | at[i];
  return value;
}

inline void PutLittleEndian(uint8_t* at, size_t bytes, uint32_t value) {
  for (size_t i = 0; i < bytes; ++i) {
    at[i] = static_cast<uint8_t>(value & 0xFF);
    value >>= 8;
  }
}

inline int16_t GetInt16(const uint8_t* at) {
  return static_cast<int16_t>(GetLittleEndian(at, 2));
}
inline int32_t GetInt32(const uint8_t* at) {
  return static_cast<int32_t>(GetLittleEndian(at, 4));
}
inline void PutInt16(uint8_t* at, int16_t value) {
  PutLittleEndian(at, 2, static_cast<uint16_t>(value));
}
inline void PutInt32(uint8_t* at, int32_t value) {
  PutLittleEndian(at, 4, static_cast<uint32_t>(value));
}

}  // namespace platform

#endif  // PORTICO_PLATFORM_RUNTIME_LITTLE_ENDIAN_H_
