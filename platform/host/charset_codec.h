// The caller's character set as a step of the line's codec chain, nearest
// the UART: the door speaks CP437, the caller's terminal CP437 or UTF-8
// (see utf8.h).
//
// `auto` asks the terminal once, when the line opens and before any byte of
// the door: a carriage return, a character of no width in UTF-8 (U+200B, three
// bytes) and a cursor position request. A UTF-8 terminal answers that the
// cursor is in column 1; a CP437 terminal drew three glyphs and answers
// column 4. Column 1 means UTF-8; any other answer, or none within
// kProbeTimeout on the machine clock, means CP437. What the probe left on
// the screen is blanked again. The door's output waits (Holding) until then. The answer
// is taken out of the input; what the caller typed meanwhile is kept, in
// order, and decoded in the character set found. An answer that comes after
// the timeout, within kLateReplyWindow of the probe, is taken out too; for
// that while, an ESC from the caller waits until the bytes after it show
// whether it begins such an answer. A caller who types more than
// kMaxTypedAhead bytes before answering ends the probe as no answer.
#ifndef PORTICO_PLATFORM_HOST_CHARSET_CODEC_H_
#define PORTICO_PLATFORM_HOST_CHARSET_CODEC_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/line_codec.h"
#include "platform/host/utf8.h"

namespace platform {

class CharsetCodec : public LineCodec {
 public:
  static constexpr int64_t kProbeTimeout = 500 * 1000;      // microseconds
  static constexpr int64_t kLateReplyWindow = 5000 * 1000;  // microseconds
  static constexpr size_t kMaxTypedAhead = 4096;
  // What the probe sends.
  static constexpr char kProbe[] = "\r\xE2\x80\x8B\x1B[6n";

  explicit CharsetCodec(CallerCharset charset);

  // The character set in use; kAuto while the probe waits.
  CallerCharset charset() const { return charset_; }

  // LineCodec
  void Start(std::string& replies) override;
  void Decode(const ReceivedByte& byte, std::vector<ReceivedByte>& up,
              std::string& replies) override;
  bool Encodes() const override { return encodes_; }
  void Encode(uint8_t byte, std::string& down) override;
  void EncodeRun(std::string_view bytes, std::string& down) override;
  bool Holding() const override { return charset_ == CallerCharset::kAuto; }
  bool Timed() const override { return probed_ || charset_ == CallerCharset::kAuto; }
  int64_t Deadline(int64_t now) const override;
  bool Tick(int64_t now, std::vector<ReceivedByte>& up, std::string& replies) override;

 private:
  // Whether `byte` continues reply_ as the start of "ESC [ row ; col R".
  bool ContinuesReply(uint8_t byte) const;
  // The column of the complete reply in reply_.
  int ReplyColumn() const;
  // Feeds a byte to the probe's or the late answer's matcher.
  void Match(const ReceivedByte& byte, std::vector<ReceivedByte>& up, std::string& replies);
  void Decide(CallerCharset charset, std::vector<ReceivedByte>& up, std::string& replies);
  // A byte for the door, decoded in the character set found.
  void Pass(const ReceivedByte& byte, std::vector<ReceivedByte>& up);
  // The bytes of a begun answer that turned out to be none, to the door.
  void Release(std::vector<ReceivedByte>& up);

  CallerCharset charset_;
  bool encodes_;
  // The probe: sent, its deadline set at the first Tick.
  bool probed_ = false;
  bool timed_ = false;
  int64_t deadline_ = 0;
  int64_t late_until_ = 0;
  bool late_ = false;                // watching for an answer after the timeout
  std::string reply_;                // the answer so far
  std::vector<ReceivedByte> typed_;  // the caller's keys during the probe
  std::string held_output_;          // the door's bytes during the probe
  Utf8Input input_;
  Utf8Output output_;
  std::vector<uint8_t> decoded_;
};

}  // namespace platform

#endif  // PORTICO_PLATFORM_HOST_CHARSET_CODEC_H_
