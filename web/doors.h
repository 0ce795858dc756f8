// What the web server sees of the doors: a list, the screen of each, and a
// way to type at one. The real one (DoorLinks) keeps a console-protocol link
// to every door of the run directory; tests put in their own. Changes are
// told to the one listener, on the server's thread.
#ifndef PORTICO_WEB_DOORS_H_
#define PORTICO_WEB_DOORS_H_

#include <string_view>
#include <vector>

#include "platform/console_protocol/screen_image.h"
#include "web/browser_messages.h"

namespace web {

using platform::console_protocol::ScreenImage;

class DoorsListener {
 public:
  virtual ~DoorsListener() = default;
  // The list, or a door's entry in it, changed.
  virtual void DoorsChanged() = 0;
  // A door's screen changed.
  virtual void ScreenChanged(int pid) = 0;
  // A door is gone from the list.
  virtual void DoorGone(int pid) = 0;
};

class Doors {
 public:
  virtual ~Doors() = default;
  virtual std::vector<DoorEntry> List() const = 0;
  // The door's screen; null when there is no such door or it has sent none.
  virtual const ScreenImage* ScreenOf(int pid) const = 0;
  // Passes keys to the door as its local keyboard; nothing when there is no
  // such door.
  virtual void SendKeys(int pid, std::string_view keys) = 0;
  // Answers the door's page (SPACE, as the sysop answers at the console),
  // only while it rings: a late click must not type a space into the
  // caller's answer.
  virtual void Answer(int pid) = 0;
  // How many pages are open; the server tells each change.
  virtual void PagesOpen(size_t /*count*/) {}
  void SetListener(DoorsListener* listener) { listener_ = listener; }

 protected:
  DoorsListener* listener() const { return listener_; }

 private:
  DoorsListener* listener_ = nullptr;
};

}  // namespace web

#endif  // PORTICO_WEB_DOORS_H_
