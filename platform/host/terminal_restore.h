// Puts a terminal back as it was found, on every way out of the program.
//
// A TerminalRestore saves the terminal's modes when made and restores them
// when destroyed (a normal end, or ProgramEnd unwinding). While it lives,
// SIGTERM, SIGHUP, SIGINT and SIGQUIT, where their action is still the
// default one, are caught: the handler writes the leave sequence (the bytes
// that take the terminal out of the screen modes the program set), restores
// the modes and raises the signal again, so the process ends as the signal
// would have ended it. A signal some other part of the program handles is
// left to that handler, which can put the terminal back the same way with
// RestoreFromSignalHandler before it ends the process. SIGWINCH makes
// resize_fd() readable.
//
// One at a time per process: the signal handlers are process-wide.
#ifndef PORTICO_PLATFORM_HOST_TERMINAL_RESTORE_H_
#define PORTICO_PLATFORM_HOST_TERMINAL_RESTORE_H_

#include <termios.h>

#include <string_view>

namespace platform {

class TerminalRestore {
 public:
  // Longer leave sequences are cut; a real one is a few dozen bytes.
  static constexpr size_t kMaxLeaveSequence = 256;

  // REQUIRES: `fd` is a terminal and stays open while this lives. Throws
  // std::system_error when its modes cannot be read, std::logic_error when
  // another TerminalRestore lives.
  explicit TerminalRestore(int fd);
  ~TerminalRestore();
  TerminalRestore(const TerminalRestore&) = delete;
  TerminalRestore& operator=(const TerminalRestore&) = delete;

  const termios& saved() const;
  // What a signal handler writes before it restores the modes.
  void SetLeaveSequence(std::string_view bytes);
  // Readable after each SIGWINCH until TakeResize is called.
  int resize_fd() const;
  // True when the terminal was resized since the last call.
  bool TakeResize();
  // Writes the saved modes back now.
  void RestoreModes() const;

  // Async-signal-safe: what the handlers here do before the signal ends the
  // process, for a handler elsewhere that ends it instead. Writes the leave
  // sequence and the saved modes of the living TerminalRestore, once; does
  // nothing when none lives or this was done already.
  static void RestoreFromSignalHandler();
};

}  // namespace platform

#endif  // PORTICO_PLATFORM_HOST_TERMINAL_RESTORE_H_
