// Side jobs: work that runs beside the machine without ever holding it up,
// a program started for the sysop or an HTTP POST to a push service.
//
// A program is started without a shell (posix_spawn of the path given, with
// the argument list given), with its standard input and output on
// /dev/null, its standard error the door's, no other descriptor of the door,
// default signal actions, an empty signal mask, in a process group of its
// own, and exactly the environment given. A POST goes through libcurl's
// non-blocking interface, http and https only, redirects not followed, the
// server's certificate checked against the system's authorities (or the
// file `ca_file` names).
//
// The host's side jobs (platform/host/host_side_jobs.h) are a Device of the
// machine: the descriptors of its children (pidfds) and of its requests
// (sockets) are polled by the machine's idle wait, and each job's end is
// reported to the `done` callback from the machine's event pass. No thread
// of its own, no blocking call: a job that hangs costs nothing but its
// descriptor. Time limits are the user's business: Cancel ends a job (its
// process group is killed, its request dropped) and no report follows.
//
// Whoever wires the host says how side jobs are made (SetSideJobsMaker);
// until then there are none, and MakeSideJobs gives nothing.
#ifndef PORTICO_PLATFORM_SIDE_JOBS_H_
#define PORTICO_PLATFORM_SIDE_JOBS_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace platform {

struct ProgramJob {
  std::string path;               // absolute
  std::vector<std::string> args;  // argv, the program's name first
  std::vector<std::string> env;   // "NAME=value", the whole environment
};

struct PostJob {
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::string body;
  std::string ca_file;  // empty: the system's authorities
};

// How a job ended. `failure` is short and holds nothing of the job's
// arguments or URL: "exit status 3", "killed by signal 9", "HTTP 503",
// "Couldn't connect to server", "cannot start: No such file or directory".
struct JobOutcome {
  bool ok = false;
  std::string failure;
};

class SideJobs {
 public:
  using Id = uint64_t;
  using Done = std::function<void(Id, const JobOutcome&)>;

  virtual ~SideJobs() = default;
  // Start a job and return its id (never 0). A job that cannot start is
  // reported as failed, like any other end, never thrown.
  virtual Id StartProgram(const ProgramJob& job) = 0;
  virtual Id StartPost(const PostJob& job) = 0;
  // Ends a job still running; an id already reported is ignored.
  virtual void Cancel(Id id) = 0;
  // Jobs started and not yet reported or cancelled.
  virtual size_t Running() const = 0;
  // A program to run: `name` itself when it is an absolute path, else the
  // first file of that name in the absolute directories of the door's
  // PATH; only a regular file this process may execute. Empty when none.
  virtual std::string FindProgram(const std::string& name) const = 0;
  // Where state that outlives the door is kept (the run directory, made
  // if need be); empty, with the reason in `problem`, when there is none.
  virtual std::string RunDirectory(std::string& problem) = 0;
};

// Makes the side jobs of a machine, a device of it from construction to
// destruction. REQUIRES: the machine outlives them.
using SideJobsMaker = std::unique_ptr<SideJobs> (*)(Machine& machine, SideJobs::Done done);
void SetSideJobsMaker(SideJobsMaker maker);
// Nothing when no maker is set.
std::unique_ptr<SideJobs> MakeSideJobs(Machine& machine, SideJobs::Done done);

}  // namespace platform

#endif  // PORTICO_PLATFORM_SIDE_JOBS_H_
