// A stand-in HTTP server on 127.0.0.1 for tests of the HTTP clients: it
// takes each request (request line, headers, a Content-Length body),
// records it and answers with the status the test's rule gives, or never
// answers at all (the connection is held open until the server goes). It
// serves on a thread of its own, so a test can drive a real program while
// it listens; every wait is bounded.
#ifndef PORTICO_TESTS_SUPPORT_HTTP_STAND_IN_H_
#define PORTICO_TESTS_SUPPORT_HTTP_STAND_IN_H_

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class HttpStandIn {
 public:
  struct Request {
    std::string method;
    std::string target;                          // "/topic?x=1"
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
  };
  // The status to answer a request with; 0: never answer it.
  using Rule = std::function<int(const Request&)>;

  explicit HttpStandIn(Rule rule = [](const Request&) { return 200; });
  ~HttpStandIn();
  HttpStandIn(const HttpStandIn&) = delete;
  HttpStandIn& operator=(const HttpStandIn&) = delete;

  int port() const { return port_; }
  std::string Url(const std::string& path) const;

  // The requests taken so far, in order.
  std::vector<Request> Requests() const;
  // Waits until `count` requests have come; false after `timeout_ms`.
  bool WaitForRequests(size_t count, int timeout_ms = 10000) const;

 private:
  void Serve();

  Rule rule_;
  int listener_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<Request> requests_;
  std::thread thread_;
};

// A port of 127.0.0.1 that nothing listens on just now: where a client
// finds no server.
int FreePort();

}  // namespace testing_support

#endif  // PORTICO_TESTS_SUPPORT_HTTP_STAND_IN_H_
