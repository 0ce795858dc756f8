// Reading a sequential text file as the runtime did: by whole line (LINE
// INPUT #) and by item (INPUT #), with its end-of-file test (EOF).
//
// A line is every byte up to CR LF; a lone LF also ends a line, a lone CR is
// an ordinary byte, and a last line without an end is still a line. An item
// skips leading blanks and ends at a comma or the line end; one that starts
// with a double quote runs to the closing quote (or the line end) and may
// hold commas, and what follows the quote up to the comma or line end is
// dropped. The next item starts after the comma or on the next line. A number
// item also ends at a blank; blanks after it are passed, and a comma or line
// end right after them is taken as its end, so " 45 " on a line is one value.
// Reading when nothing is left throws DosError 62 (input past end of file).
// No line or item grows beyond kMaxText bytes, the runtime's string limit:
// the rest of such a line is skipped. The source is read in blocks and must
// outlive the reader.
#ifndef PORTICO_PLATFORM_RUNTIME_TEXT_READER_H_
#define PORTICO_PLATFORM_RUNTIME_TEXT_READER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/runtime/byte_source.h"

namespace platform {

class TextReader {
 public:
  static constexpr size_t kMaxText = 32767;

  explicit TextReader(ByteSource& source) : source_(source) {}
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  std::string ReadLine();
  std::string ReadItem();
  // The item's numeric value (see numeric_value.h); a text with no number is 0.
  double ReadNumber();
  // True when no byte is left: the next read would throw.
  bool AtEnd();
  // The number, from 1, of the line the next read starts on, so a caller can
  // name the line that was missing.
  int LineNumber() const { return line_number_; }

 private:
  static constexpr int kEnd = -1;

  int Peek(size_t ahead = 0);
  void Skip(size_t count = 1) { position_ += count; }
  // The length of the line end at the read position: 2 for CR LF, 1 for LF,
  // 0 when the byte there is not a line end.
  size_t LineEndLength();
  void TakeLineEnd(size_t length);
  void SkipBlanks();
  void SkipRestOfLine();
  void ThrowIfAtEnd();
  // The bytes besides a line end that end a value.
  enum class Stop { kLineEnd, kComma, kQuote, kCommaOrBlank };
  // Appends bytes up to (not including) a stop, a line end or the end of the
  // source. Returns true when the text reached kMaxText with more to come;
  // the caller then skips the rest of the line.
  bool Collect(std::string& text, Stop stop);
  // After a value: consumes a comma, or a line end, or notes the end of the
  // source as the end of the last line.
  void TakeSeparator();

  ByteSource& source_;
  std::array<uint8_t, 4096> buffer_{};
  size_t position_ = 0;
  size_t size_ = 0;
  bool source_ended_ = false;
  int line_number_ = 1;
};

}  // namespace platform

#endif  // PORTICO_PLATFORM_RUNTIME_TEXT_READER_H_
