/*
 * Runs a small HTTP server on a loopback port in a thread of its own. Serve polls the wake pipe,
 * the listener and the connections, gathers bytes until Parse finds a whole request, asks rule_
 * for a status, records the request under mutex_ and then answers. The test's thread reads that
 * record through Requests and WaitForRequests. The destructor writes to the pipe to end the loop,
 * and joins the thread before closing the descriptors it uses.
 */
#include "tests/support/http_stand_in.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>

namespace testing_support {
namespace {

struct Connection {
  int fd = -1;
  std::string data;
  // Also set when the peer has closed or the read failed; either way the connection is no longer
  // polled, and its descriptor stays open until Serve ends.
  bool answered = false;  // or held open unanswered
};

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// A whole request in `data`, or false while more is to come.
bool Parse(const std::string& data, HttpStandIn::Request& request) {
  const size_t end = data.find("\r\n\r\n");
  if (end == std::string::npos) return false;
  size_t line_end = data.find("\r\n");
  const std::string first = data.substr(0, line_end);
  const size_t space = first.find(' ');
  request.method = first.substr(0, space);
  // The target lies between the first and last space: in "POST /a HTTP/1.1" these are at 4 and 7,
  // which leaves the two characters "/a".
  request.target = first.substr(space + 1, first.rfind(' ') - space - 1);
  size_t at = line_end + 2;
  while (at < end) {
    line_end = data.find("\r\n", at);
    const std::string line = data.substr(at, line_end - at);
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      // Names are kept in lower case so the lookup of content-length works however the client
      // spells it. A repeated header keeps its last value.
      request.headers[Lower(line.substr(0, colon))] = value;
    }
    at = line_end + 2;
  }
  const auto length = request.headers.find("content-length");
  const size_t size =
      length == request.headers.end() ? 0 : std::strtoul(length->second.c_str(), nullptr, 10);
  // The 4 is the blank line's CR LF CR LF. Without a content-length the body is empty and the
  // request is whole once its headers are.
  if (data.size() < end + 4 + size) return false;
  request.body = data.substr(end + 4, size);
  return true;
}

const char* Reason(int status) {
  return status < 300 ? "OK" : status < 500 ? "Client Error" : "Server Error";
}

// A TCP socket bound to a port of 127.0.0.1 the kernel picks, and that
// port; -1 when there is none to be had.
int BoundToLoopback(int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // The port in `address` is still zero, which asks the kernel to choose one; getsockname then
  // reads the choice back.
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

HttpStandIn::HttpStandIn(Rule rule) : rule_(std::move(rule)) {
  listener_ = BoundToLoopback(port_);
  if (listener_ < 0 || listen(listener_, 16) != 0 || pipe2(wake_, O_CLOEXEC) != 0) {
    throw std::system_error(errno, std::generic_category(), "stand-in server");
  }
  // Started last, when the listener and the pipe that Serve polls are ready.
  thread_ = std::thread([this] { Serve(); });
}

HttpStandIn::~HttpStandIn() {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = write(wake_[1], &byte, 1);
  thread_.join();
  close(listener_);
  close(wake_[0]);
  close(wake_[1]);
}

std::string HttpStandIn::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<HttpStandIn::Request> HttpStandIn::Requests() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

bool HttpStandIn::WaitForRequests(size_t count, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return arrived_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [&] { return requests_.size() >= count; });
}

void HttpStandIn::Serve() {
  std::vector<Connection> connections;
  for (;;) {
    std::vector<pollfd> fds = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    for (const Connection& c : connections)
      fds.push_back({c.answered ? -1 : c.fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), 1000) < 0 && errno != EINTR) break;
    if (fds[0].revents) break;
    if (fds[1].revents & POLLIN) {
      const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) connections.push_back({fd, {}, false});
    }
    for (size_t i = 2; i < fds.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Connection& c = connections[i - 2];
      char buffer[4096];
      const ssize_t n = read(c.fd, buffer, sizeof buffer);
      if (n <= 0) {
        c.answered = true;
        continue;
      }
      c.data.append(buffer, static_cast<size_t>(n));
      Request request;
      if (!Parse(c.data, request)) continue;
      // Called on the server's thread without the mutex, so the rule may itself call Requests(),
      // which does not yet hold this request.
      const int status = rule_(request);
      {
        // Recorded before the answer is written, so a client that has its answer can count on the
        // request being in Requests().
        const std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
      }
      arrived_.notify_all();
      c.answered = true;
      if (status == 0) continue;  // held open, unanswered
      const std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) +
                                 "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      [[maybe_unused]] const ssize_t w = write(c.fd, answer.data(), answer.size());
      // Tells the client that the answer is complete, while the descriptor itself is closed after
      // the loop.
      shutdown(c.fd, SHUT_WR);
    }
  }
  for (const Connection& c : connections)
    close(c.fd);
}

int FreePort() {
  int port = 0;
  const int fd = BoundToLoopback(port);
  // The socket is closed again so the caller can bind the number; the result is 0 when no port was
  // bound.
  if (fd >= 0) close(fd);
  return port;
}

}  // namespace testing_support
