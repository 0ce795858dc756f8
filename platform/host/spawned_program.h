// One program started beside the door, as side_jobs.h describes: no shell,
// standard input and output on /dev/null, standard error the door's, no
// other descriptor, default signal actions and an empty mask, a process
// group of its own, exactly the environment given.
//
// Its end is seen through a pidfd, which the owner polls; without pidfds
// (kernels before 5.3) the owner asks at a short interval instead.
#ifndef PORTICO_PLATFORM_HOST_SPAWNED_PROGRAM_H_
#define PORTICO_PLATFORM_HOST_SPAWNED_PROGRAM_H_

#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/side_jobs.h"
#include "platform/unique_fd.h"

namespace platform {

class SpawnedProgram {
 public:
  // Starts the program; when it cannot be started, Finished() says why at
  // once.
  explicit SpawnedProgram(const ProgramJob& job);
  // Kills the program's group and reaps it if it has ended.
  ~SpawnedProgram();
  SpawnedProgram(const SpawnedProgram&) = delete;
  SpawnedProgram& operator=(const SpawnedProgram&) = delete;

  // The descriptor that becomes readable when the program ends; -1 when
  // there is none to poll (see above) or the program never started.
  int WaitDescriptor() const { return pidfd_.get(); }
  // The outcome once the program has ended (and is reaped); never blocks.
  std::optional<JobOutcome> Finished();
  // Kills the program's whole process group; it is reaped by Finished or
  // by the destructor.
  void Kill();

 private:
  pid_t pid_ = -1;
  UniqueFd pidfd_;
  std::optional<JobOutcome> outcome_;
};

}  // namespace platform

#endif  // PORTICO_PLATFORM_HOST_SPAWNED_PROGRAM_H_
