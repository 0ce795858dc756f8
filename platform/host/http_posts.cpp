#include "platform/host/http_posts.h"

#include <curl/curl.h>

#include <string>

namespace platform {
namespace {

// A request curl has not finished by then is ended by curl itself, should
// nobody cancel it sooner.
constexpr long kBackstopMillis = 60000;

size_t Discard(char* /*data*/, size_t size, size_t count, void* /*user*/) {
  return size * count;
}

void InitialiseCurlOnce() {
  static const bool done = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)done;
}

}  // namespace

struct HttpPosts::Request {
  ~Request() {
    if (easy) curl_easy_cleanup(easy);
    if (headers) curl_slist_free_all(headers);
  }
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
};

struct HttpPosts::Multi {
  explicit Multi(Machine& m) : machine(m) {}
  ~Multi() {
    if (handle) curl_multi_cleanup(handle);
  }

  static int OnSocket(CURL* /*easy*/, curl_socket_t socket, int what, void* user,
                      void* /*socket_data*/) {
    auto* self = static_cast<Multi*>(user);
    if (what == CURL_POLL_REMOVE) {
      self->sockets.erase(socket);
    } else {
      short events = 0;
      if (what == CURL_POLL_IN || what == CURL_POLL_INOUT) events |= POLLIN;
      if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT) events |= POLLOUT;
      self->sockets[socket] = events;
    }
    return 0;
  }

  static int OnTimer(CURLM* /*multi*/, long timeout_ms, void* user) {
    auto* self = static_cast<Multi*>(user);
    self->timer_at = timeout_ms < 0 ? kNever : self->machine.Now() + timeout_ms * 1000;
    return 0;
  }

  void Act(curl_socket_t socket, int mask) {
    int running = 0;
    curl_multi_socket_action(handle, socket, mask, &running);
  }

  Machine& machine;
  CURLM* handle = nullptr;
  std::map<curl_socket_t, short> sockets;
  int64_t timer_at = kNever;
};

HttpPosts::HttpPosts(Machine& machine) : multi_(std::make_unique<Multi>(machine)) {
  InitialiseCurlOnce();
  multi_->handle = curl_multi_init();
  if (!multi_->handle) return;
  curl_multi_setopt(multi_->handle, CURLMOPT_SOCKETFUNCTION, &Multi::OnSocket);
  curl_multi_setopt(multi_->handle, CURLMOPT_SOCKETDATA, multi_.get());
  curl_multi_setopt(multi_->handle, CURLMOPT_TIMERFUNCTION, &Multi::OnTimer);
  curl_multi_setopt(multi_->handle, CURLMOPT_TIMERDATA, multi_.get());
}

HttpPosts::~HttpPosts() {
  for (auto& [id, request] : requests_)
    curl_multi_remove_handle(multi_->handle, request->easy);
  requests_.clear();
}

void HttpPosts::Start(SideJobs::Id id, const PostJob& job) {
  auto request = std::make_unique<Request>();
  request->easy = multi_->handle ? curl_easy_init() : nullptr;
  if (!request->easy) {
    refused_.emplace_back(id, JobOutcome{false, "cannot start: no HTTP client"});
    return;
  }
  CURL* easy = request->easy;
  for (const std::string& header : job.headers)
    request->headers = curl_slist_append(request->headers, header.c_str());
  // Small bodies: no waiting for a "100 Continue".
  request->headers = curl_slist_append(request->headers, "Expect:");
  curl_easy_setopt(easy, CURLOPT_URL, job.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_POST, 1L);
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(job.body.size()));
  curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, job.body.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, request->headers);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, "Portico");
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Discard);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, kBackstopMillis);
  if (!job.ca_file.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, job.ca_file.c_str());
  curl_easy_setopt(easy, CURLOPT_PRIVATE, reinterpret_cast<void*>(static_cast<uintptr_t>(id)));
  if (curl_multi_add_handle(multi_->handle, easy) != CURLM_OK) {
    refused_.emplace_back(id, JobOutcome{false, "cannot start: HTTP client refused the request"});
    return;
  }
  requests_.emplace(id, std::move(request));
}

void HttpPosts::Cancel(SideJobs::Id id) {
  const auto it = requests_.find(id);
  if (it == requests_.end()) return;
  curl_multi_remove_handle(multi_->handle, it->second->easy);
  requests_.erase(it);
}

void HttpPosts::CollectWaits(std::vector<pollfd>& fds) const {
  for (const auto& [socket, events] : multi_->sockets)
    fds.push_back(pollfd{socket, events, 0});
}

void HttpPosts::OnReady(const pollfd& fd) {
  int mask = 0;
  if (fd.revents & POLLIN) mask |= CURL_CSELECT_IN;
  if (fd.revents & POLLOUT) mask |= CURL_CSELECT_OUT;
  if (fd.revents & (POLLERR | POLLHUP | POLLNVAL)) mask |= CURL_CSELECT_ERR;
  multi_->Act(fd.fd, mask);
}

int64_t HttpPosts::NextDeadline(int64_t /*now*/) const {
  return multi_->timer_at;
}

std::vector<std::pair<SideJobs::Id, JobOutcome>> HttpPosts::Run(int64_t now) {
  std::vector<std::pair<SideJobs::Id, JobOutcome>> ended;
  ended.swap(refused_);
  if (multi_->timer_at <= now) {
    multi_->timer_at = kNever;
    multi_->Act(CURL_SOCKET_TIMEOUT, 0);
  }
  if (requests_.empty()) return ended;
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_->handle, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    void* data = nullptr;
    curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &data);
    const auto id = static_cast<SideJobs::Id>(reinterpret_cast<uintptr_t>(data));
    JobOutcome outcome;
    if (message->data.result != CURLE_OK) {
      outcome.failure = curl_easy_strerror(message->data.result);
    } else {
      long status = 0;
      curl_easy_getinfo(message->easy_handle, CURLINFO_RESPONSE_CODE, &status);
      outcome.ok = status >= 200 && status < 300;
      if (!outcome.ok) outcome.failure = "HTTP " + std::to_string(status);
    }
    ended.emplace_back(id, outcome);
    Cancel(id);
  }
  return ended;
}

}  // namespace platform
