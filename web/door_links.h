// The doors of the run directory as the web server sees them: one console
// connection to each (an attached viewer, docs/console-protocol.md) that
// keeps its hello, its state and its screen, on the io_context's thread.
//
// Links are held only while a page is open: a server that nobody looks at
// is not somebody who hears a page, so the doors' bells stay as they would
// be without it. The run directory is watched with inotify for doors that
// start and end; while it does not exist yet it is looked for every few
// seconds. The directory and every door are checked as `portico-console`
// checks them (no access for others; doors of the directory's owner or
// root); its texts are CP437 and given out as UTF-8
// glyphs. Keys waiting for a door that does not read are bounded.
#ifndef PORTICO_WEB_DOOR_LINKS_H_
#define PORTICO_WEB_DOOR_LINKS_H_

#include <memory>
#include <ostream>
#include <string>

#include "web/doors.h"

namespace boost::asio {
class io_context;
}

namespace web {

class DoorLinks : public Doors {
 public:
  // Keys beyond this many bytes waiting for one door are dropped.
  static constexpr size_t kMaxPendingKeys = 64 * 1024;
  // Doors linked at once.
  static constexpr size_t kMaxDoors = 1024;

  DoorLinks(boost::asio::io_context& io, std::string run_dir, std::ostream* log);
  ~DoorLinks() override;
  DoorLinks(const DoorLinks&) = delete;
  DoorLinks& operator=(const DoorLinks&) = delete;

  std::vector<DoorEntry> List() const override;
  const ScreenImage* ScreenOf(int pid) const override;
  void SendKeys(int pid, std::string_view keys) override;
  void Answer(int pid) override;
  void PagesOpen(size_t count) override;

  class Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace web

#endif  // PORTICO_WEB_DOOR_LINKS_H_
