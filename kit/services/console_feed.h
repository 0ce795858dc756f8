// What the console front ends are told about the door: the program, the
// node, the caller, the BBS kind, the minutes left, and whether the door is
// waiting at a prompt, ringing (with the caller's reason), in a chat or
// ending. The feed listens to the sysop events for the page and the chat;
// the kit's input marks its waits; the closing marks the end.
//
// The feed also decides the `auto` page bell (PORTICO_PAGE_BELL unset or
// "auto" for a drop file without a bell): the bell is on while somebody
// hears a page (a console front end, a listener that reaches the sysop),
// off otherwise; the sysop's F4 makes it a fixed choice again.
#ifndef PORTICO_KIT_SERVICES_CONSOLE_FEED_H_
#define PORTICO_KIT_SERVICES_CONSOLE_FEED_H_

namespace kit {

// Starts feeding this machine's console (idempotent); the kit's start-up
// calls it once the drop file is read.
void StartConsoleFeed();

// Sends the current state when it changed (the minutes left move).
void UpdateConsoleState();

// While one lives, the door waits at a prompt.
class ConsoleWaiting {
 public:
  ConsoleWaiting();
  ~ConsoleWaiting();
  ConsoleWaiting(const ConsoleWaiting&) = delete;
  ConsoleWaiting& operator=(const ConsoleWaiting&) = delete;
};

// The door is ending.
void ConsoleEnding();

// The run ends with a message on the screen: a terminal console shows it
// again once it is restored.
void KeepConsoleMessage();

// Sets PageBell from whether somebody hears, when it follows that; true
// when it changed.
bool RefreshPageBell();

}  // namespace kit

#endif  // PORTICO_KIT_SERVICES_CONSOLE_FEED_H_
