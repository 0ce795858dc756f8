// Turns the bytes a terminal sends for key presses into the key texts of the
// PC keyboard: one byte for an ordinary key, byte 0 followed by the BIOS scan
// code for an extended key (F1 is 0 + 59, Alt-X 0 + 45, Up 0 + 72).
//
// It knows the forms of xterm and its kin (CSI and SS3 keys with modifier
// parameters, CSI u and modifyOtherKeys), the Linux console (ESC [ [ A for
// F1), rxvt and tmux/screen; Alt as an ESC prefix or as an 8-bit meta byte;
// UTF-8 text, kept where CP437 has the glyph. Esc alone is told from the
// start of a sequence by time: bytes after an ESC that come later than the
// timeout belong to a new key. It is pure: no I/O, time is passed in (machine
// microseconds), memory is bounded whatever the bytes, unknown or malformed
// sequences are dropped whole.
#ifndef PORTICO_PLATFORM_HOST_KEY_DECODER_H_
#define PORTICO_PLATFORM_HOST_KEY_DECODER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace platform {

class KeyDecoder {
 public:
  // Long enough for a sequence split by a slow link, short enough that a
  // lone Esc does not feel late.
  static constexpr int64_t kEscapeTimeout = 100000;  // microseconds
  // Longer sequences are swallowed to their final byte and dropped.
  static constexpr size_t kMaxSequence = 32;

  explicit KeyDecoder(int64_t escape_timeout = kEscapeTimeout);

  // Decodes bytes that arrived at `now`; finished keys are appended to
  // `keys`. A pending start whose deadline has passed is decided first.
  void Feed(std::string_view bytes, int64_t now, std::vector<std::string>& keys);
  // When the pending bytes will be decided without more input; kNever when
  // nothing is pending.
  int64_t Deadline() const;
  // Decides the pending bytes when `now` is at or past the deadline: a lone
  // ESC is the Esc key, ESC [ and ESC O are Alt-[ and Alt-O, a stray 8-bit
  // byte is an 8-bit meta key, anything longer is dropped.
  void Expire(int64_t now, std::vector<std::string>& keys);
  bool Pending() const { return state_ != State::kGround; }

 private:
  enum class State { kGround, kEscape, kCsi, kSs3, kLinuxFunction, kUtf8 };

  void Byte(uint8_t byte, std::vector<std::string>& keys);
  void Ground(uint8_t byte, std::vector<std::string>& keys);
  void AfterEscape(uint8_t byte, std::vector<std::string>& keys);
  void InSequence(uint8_t byte, std::vector<std::string>& keys);
  void Utf8Continuation(uint8_t byte, std::vector<std::string>& keys);
  void DispatchCsi(uint8_t final_byte, std::vector<std::string>& keys);
  void DispatchSs3(uint8_t final_byte, std::vector<std::string>& keys);
  void StrayHighByte(uint8_t byte, std::vector<std::string>& keys);
  void Reset();

  int64_t escape_timeout_;
  State state_ = State::kGround;
  int64_t deadline_ = 0;
  // The parameter and intermediate bytes of the sequence being read.
  std::array<uint8_t, kMaxSequence> sequence_{};
  size_t sequence_length_ = 0;
  bool overlong_ = false;
  // The UTF-8 character being read.
  std::array<uint8_t, 4> utf8_{};
  size_t utf8_length_ = 0;
  size_t utf8_needed_ = 0;
};

}  // namespace platform

#endif  // PORTICO_PLATFORM_HOST_KEY_DECODER_H_
