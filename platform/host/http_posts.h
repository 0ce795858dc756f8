// HTTP POSTs beside the door, through libcurl's multi interface driven by
// the machine's idle wait: curl's sockets are polled with everything else
// and its timers are device deadlines. Names are resolved by curl's own
// resolver thread, which touches nothing of the machine.
//
// http and https only, no redirects, the server's certificate and name
// checked (against `ca_file` when given). A request ends with a 2xx status
// (ok), another status ("HTTP 503") or a transfer failure in curl's words
// ("Couldn't resolve host name"); none of these holds the URL.
#ifndef PORTICO_PLATFORM_HOST_HTTP_POSTS_H_
#define PORTICO_PLATFORM_HOST_HTTP_POSTS_H_

#include <poll.h>

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/machine.h"
#include "platform/side_jobs.h"

namespace platform {

class HttpPosts {
 public:
  // REQUIRES: the machine, whose clock curl's timers are kept in, outlives
  // this.
  explicit HttpPosts(Machine& machine);
  ~HttpPosts();
  HttpPosts(const HttpPosts&) = delete;
  HttpPosts& operator=(const HttpPosts&) = delete;

  void Start(SideJobs::Id id, const PostJob& job);
  void Cancel(SideJobs::Id id);

  // For the device: what to poll, what came, when curl's timer is due.
  void CollectWaits(std::vector<pollfd>& fds) const;
  void OnReady(const pollfd& fd);
  int64_t NextDeadline(int64_t now) const;
  // Lets curl act on a timer that is due; then every request that ended,
  // taken from the list.
  std::vector<std::pair<SideJobs::Id, JobOutcome>> Run(int64_t now);

 private:
  struct Request;
  struct Multi;

  std::unique_ptr<Multi> multi_;
  std::map<SideJobs::Id, std::unique_ptr<Request>> requests_;
  // Requests that could not even be handed to curl, ended at the next Run.
  std::vector<std::pair<SideJobs::Id, JobOutcome>> refused_;
};

}  // namespace platform

#endif  // PORTICO_PLATFORM_HOST_HTTP_POSTS_H_
