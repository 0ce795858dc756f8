// Ends a running program the way a hang-up does when the BBS or the system
// sends SIGHUP, SIGTERM or SIGINT (the caller hung up, the node is being
// recycled, the terminal went away).
//
// While a SignalWatch lives it catches those signals, each one whose action
// is not "ignore" (a door started under nohup keeps ignoring SIGHUP). The
// handler only notes the signal and writes a byte to a pipe that the idle
// wait polls. Attached to a machine, the watch acts at the machine's next
// call boundary: it takes the carrier off every line attached there, so the
// program's next carrier check takes its lost-carrier way out, which writes
// the drop file back and ends the program cleanly. With no line there is no
// carrier to lose, and the next idle call ends the program by
// ProgramEnd{128 + the signal}, so destructors put everything back. A
// program still running kGrace after its carrier went (one that does not
// watch the carrier) is ended the same way.
//
// A second signal while the first is being handled ends the process at once,
// after putting the sysop's terminal back (TerminalRestore), so a program that
// is stuck can still be stopped. A SIGHUP never counts as that second signal:
// a terminal that closes reports its hang-up to the program and, through the
// shell that ran it, once more.
//
// One at a time per process. Made before the console and kept until after
// it, the watch owns these signals and the console's TerminalRestore leaves
// them to it.
#ifndef PORTICO_PLATFORM_HOST_SIGNAL_WATCH_H_
#define PORTICO_PLATFORM_HOST_SIGNAL_WATCH_H_

#include <signal.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "platform/clock.h"
#include "platform/machine.h"

namespace platform {

class SignalWatch : public Device {
 public:
  // How long a program may go on after its carrier was taken: the
  // lost-carrier way out takes well under a second.
  static constexpr int64_t kGrace = 10 * kMicrosPerSecond;
  static constexpr int kMaxSignals = 8;

  // Catches `signals` (at most kMaxSignals). Throws std::logic_error when
  // another SignalWatch lives, std::system_error when its pipe cannot be
  // made. The signals are caught at once, attached or not.
  explicit SignalWatch(std::initializer_list<int> signals = {SIGHUP, SIGTERM, SIGINT});
  // Detaches and puts back the actions the signals had.
  ~SignalWatch() override;
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // Acts for `machine` as one of its devices until Detach. REQUIRES: the
  // machine lives until then.
  void Attach(Machine& machine);
  void Detach();

  // The first signal caught, 0 while none came.
  int caught() const;
  // Whether `signal_number` is caught here (it was not ignored).
  bool Catches(int signal_number) const;

  // Device
  bool RunEvents(int64_t now) override;
  int64_t NextDeadline(int64_t now) const override;
  int64_t QuietUntil(int64_t now) const override;
  // Called only by the idle call, just before it would wait: this is where
  // a program whose time is up ends.
  void CollectWaits(std::vector<pollfd>& fds) override;

 private:
  Machine* machine_ = nullptr;
  bool acted_ = false;
  int64_t end_at_ = kNever;
};

}  // namespace platform

#endif  // PORTICO_PLATFORM_HOST_SIGNAL_WATCH_H_
