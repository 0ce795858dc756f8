// Where the host side's start-up reports go (a bad environment value, a
// line that cannot be opened, a listener's address): one line at a time,
// without its line end, with no C++ stream behind it.
//
// StandardError() is the process's stderr. What it passes the lines on to
// can be swapped for a while (RunOnHost keeps a copy of the start-up's
// reports that way); a report made later, by a line opened when first used,
// goes to whatever is there then, so StandardError() itself may be kept.
#ifndef PORTICO_PLATFORM_ERROR_SINK_H_
#define PORTICO_PLATFORM_ERROR_SINK_H_

#include <string>
#include <string_view>

namespace platform {

class ErrorSink {
 public:
  virtual ~ErrorSink() = default;
  virtual void Line(std::string_view line) = 0;
};

// The process's stderr, through whatever SwapStandardError put in place.
ErrorSink& StandardError();

// Makes `target` (null: stderr itself) what StandardError() passes lines
// on to; returns the one it replaces.
ErrorSink* SwapStandardError(ErrorSink* target);

// The lines written to stderr itself, past any swapped target.
ErrorSink& StderrItself();

// Keeps the lines, each ended by '\n'.
class ErrorLines final : public ErrorSink {
 public:
  void Line(std::string_view line) override {
    text_.append(line);
    text_ += '\n';
  }
  const std::string& str() const { return text_; }
  void clear() { text_.clear(); }

 private:
  std::string text_;
};

}  // namespace platform

#endif  // PORTICO_PLATFORM_ERROR_SINK_H_
