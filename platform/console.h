// The console front end: where the machine's screen is shown and where the
// sysop's keys come from (a terminal, the viewers of the console socket, or
// nobody). host/ implements the front ends; the kit tells them what the
// door is doing through SetState, so that a viewer can list the doors and
// learn of a page without looking at the screen.
//
// A front end is a Device of the machine it is attached to: it draws on
// Flush, which the machine calls before every wait that can block, and once
// more when the front end is destroyed, before its terminal is restored.
#ifndef PORTICO_PLATFORM_CONSOLE_H_
#define PORTICO_PLATFORM_CONSOLE_H_

#include <cstdint>
#include <optional>
#include <string>

#include "platform/machine.h"

namespace platform {

enum class ConsoleActivity : uint8_t {
  kRunning,  // started, not waiting for the caller yet
  kWaiting,  // at a prompt, waiting for the caller
  kRinging,  // paging the sysop
  kChat,     // the sysop chats with the caller
  kEnded,    // the program is ending
};

// What the program is doing, in the program's own terms (texts in CP437).
struct ConsoleState {
  std::string program;
  int node = 0;  // the door's node (kit/startup/door_node.h); 0: none told
  std::string caller;
  std::string bbs_kind;
  int minutes_left = -1;  // -1: not known
  ConsoleActivity activity = ConsoleActivity::kRunning;
  std::string reason;  // why the caller pages, while ringing
  bool operator==(const ConsoleState&) const = default;
};

class ConsoleFrontEnd : public Device {
 public:
  // True when nobody watches on a terminal: start-up messages then go to
  // stderr too. A terminal that went away makes its front end headless.
  virtual bool IsHeadless() const = 0;
  // The speaker's beep.
  virtual void Beep() = 0;
  // True while somebody would hear a page: a terminal is shown, or a viewer
  // is attached or watching.
  virtual bool SomebodyHears() const { return !IsHeadless(); }
  // The program's state changed.
  virtual void SetState(const ConsoleState& /*state*/) {}
  // The run ends with a message on the screen (a start-up failure, a fatal
  // error, a lost carrier): a terminal shows the last screen again after
  // it is restored, so the message stays readable.
  virtual void KeepLastScreen() {}
  // True when it draws on a terminal of this process.
  virtual bool UsesTerminal() const { return false; }
  // The terminal turned out to be the caller's line: stop using it and keep
  // the other front ends. False when the front end is nothing but that
  // terminal, and must be replaced by a headless one.
  virtual bool ReleaseTerminal() { return !UsesTerminal(); }
};

// PORTICO_PAGE_BELL: whether a drop file without a page bell gets one.
enum class PageBellChoice : uint8_t { kAuto, kOn, kOff };

// The choice the environment makes; unset or empty is kAuto. False with
// the bad value in `bad` when the variable holds something else.
bool HostPageBellChoice(PageBellChoice& choice, std::string& bad);

// The node the host names for the program (PORTICO_NODE), kept with the
// machine: nothing, for a fresh machine, when the host names none. The
// host sets it before the program starts; the kit takes it over the drop
// file's node wherever the node is named to the sysop.
void SetHostNode(Machine& machine, std::optional<int> node);
std::optional<int> HostNode(Machine& machine);

}  // namespace platform

#endif  // PORTICO_PLATFORM_CONSOLE_H_
