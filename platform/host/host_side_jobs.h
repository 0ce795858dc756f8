// The host's side jobs (platform/side_jobs.h): programs started with
// posix_spawn (spawned_program.h) and HTTP POSTs through libcurl
// (http_posts.h), one device of the machine polling them all.
#ifndef PORTICO_PLATFORM_HOST_HOST_SIDE_JOBS_H_
#define PORTICO_PLATFORM_HOST_HOST_SIDE_JOBS_H_

#include <memory>
#include <string>

#include "platform/machine.h"
#include "platform/side_jobs.h"

namespace platform {

// A SideJobsMaker. REQUIRES: the machine outlives the jobs.
std::unique_ptr<SideJobs> MakeHostSideJobs(Machine& machine, SideJobs::Done done);

// SideJobs::FindProgram with the search path given (PATH's form): empty
// entries and relative directories, which would name the BBS's current
// directory, are skipped.
std::string FindProgram(const std::string& name, const std::string& search_path);

}  // namespace platform

#endif  // PORTICO_PLATFORM_HOST_HOST_SIDE_JOBS_H_
