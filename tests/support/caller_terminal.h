// The terminal at the caller's end of a door's line, for tests that run a
// real door: every byte the door sends is kept and fed to a libvterm screen
// (a CP437 BBS client or a UTF-8 terminal), and the screen's answers to the
// door's status requests go back through `reply`, as a terminal sends them.
#ifndef PORTICO_TESTS_SUPPORT_CALLER_TERMINAL_H_
#define PORTICO_TESTS_SUPPORT_CALLER_TERMINAL_H_

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "tests/support/vterm_screen.h"

namespace testing_support {

class CallerTerminal {
 public:
  using Reply = std::function<void(std::string_view)>;

  CallerTerminal(VtermScreen::Charset charset, Reply reply)
      : screen_(25, 80, charset), reply_(std::move(reply)) {}

  // What came down the line.
  void Receive(std::string_view bytes) {
    bytes_.append(bytes);
    screen_.Feed(bytes);
    const std::string replies = screen_.TakeReplies();
    if (!replies.empty()) reply_(replies);
  }

  const std::string& bytes() const { return bytes_; }
  const VtermScreen& screen() const { return screen_; }

 private:
  VtermScreen screen_;
  Reply reply_;
  std::string bytes_;
};

}  // namespace testing_support

#endif  // PORTICO_TESTS_SUPPORT_CALLER_TERMINAL_H_
