/*
 * Finds the run directory and asks the doors in it for their state. FindRunDir yields a view whose
 * `exists` flag tells a directory that isn't there from one that can't be used, and QueryDoors
 * takes that view. It opens a query connection to each socket, then polls them together until each
 * has given a status, failed or run out of time. Every outcome lands in the door's DoorQuery, as a
 * status or a problem, so one bad door doesn't hide the others.
 */
#include "console/doors.h"

#include <poll.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/host/cp437.h"
#include "platform/host/run_dir.h"

namespace console {
namespace {

namespace cp = platform::console_protocol;

// The monotonic clock keeps a change of the system time from stretching or cutting the deadline.
int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

std::optional<RunDirView> FindRunDir(std::string& problem) {
  auto settings = platform::RunDirFromEnvironment(problem);
  if (!settings) return std::nullopt;
  RunDirView view;
  view.path = settings->path;
  struct stat st {};
  // A directory that doesn't exist is a valid answer, returned with `exists` false; any other
  // lstat error goes on to the checks below.
  if (lstat(view.path.c_str(), &st) != 0 && errno == ENOENT) return view;
  if (!platform::CheckRunDirForViewing(view.path, view.owner, problem)) return std::nullopt;
  if (access(view.path.c_str(), R_OK | X_OK) != 0) {
    problem = "no permission to enter the run directory " + view.path +
              ": it is open to its owner, root and the group of PORTICO_CONSOLE_GROUP only";
    return std::nullopt;
  }
  view.exists = true;
  return view;
}

std::optional<RunDirView> FindRunDirOrSay() {
  std::string problem;
  std::optional<RunDirView> dir = FindRunDir(problem);
  if (!dir) std::fprintf(stderr, "portico-console: %s\n", problem.c_str());
  return dir;
}

std::vector<DoorQuery> QueryDoors(const RunDirView& dir, int timeout_ms) {
  std::vector<DoorQuery> queries;
  std::vector<std::optional<platform::DoorConnection>> connections;
  if (!dir.exists) return queries;
  for (const platform::DoorSocket& socket : platform::ListDoorSockets(dir.path)) {
    DoorQuery query;
    query.socket = socket;
    // `connections` and `queries` grow in step, so one index serves both. A connection that fails
    // to open leaves an empty slot, which the loop skips.
    connections.push_back(
        platform::OpenDoorConnection(socket, dir.owner, cp::Mode::kQuery, query.problem));
    queries.push_back(std::move(query));
  }
  const int64_t deadline = NowMs() + timeout_ms;
  while (true) {
    std::vector<pollfd> fds;
    std::vector<size_t> which;
    for (size_t i = 0; i < connections.size(); ++i) {
      auto& connection = connections[i];
      if (!connection) continue;
      std::vector<cp::Message> messages;
      const bool open = platform::ReadMessages(*connection, messages);
      if (!connection->hello_taken && (!messages.empty() || !open) &&
          !platform::TakeHello(*connection, messages, queries[i].problem)) {
        connection.reset();
        continue;
      }
      if (connection->hello_taken) queries[i].hello = connection->hello;
      for (const cp::Message& m : messages) {
        if (const auto* status = std::get_if<cp::DoorStatus>(&m)) queries[i].status = *status;
      }
      // Tested before `open`, so a door that sends its status and closes at once still counts as
      // answered.
      if (queries[i].status) {
        connection.reset();
        continue;
      }
      if (!open) {
        queries[i].problem = platform::DoorName(queries[i].socket) + " closed the connection";
        connection.reset();
        continue;
      }
      fds.push_back(pollfd{connection->fd.get(), POLLIN, 0});
      which.push_back(i);
    }
    if (fds.empty()) break;
    // One deadline covers all the doors: with a 1000 ms timeout and 700 ms gone, poll waits at
    // most 300 more. A poll interrupted by a signal returns -1, not 0, and the loop goes round
    // again with the time recomputed.
    const int64_t left = deadline - NowMs();
    if (left <= 0 || poll(fds.data(), fds.size(), static_cast<int>(left)) == 0) {
      for (size_t i : which) {
        queries[i].problem = platform::DoorName(queries[i].socket) + " does not answer within " +
                             std::to_string(timeout_ms) + " ms";
      }
      break;
    }
  }
  return queries;
}

std::string Printable(const std::string& cp437) {
  std::string out;
  for (const char c : cp437) {
    const auto byte = static_cast<uint8_t>(c);
    // 'A' (65) passes as it is; escape (27) and delete (127) are turned into glyphs.
    if (byte >= 32 && byte < 127) {
      out += c;
    } else {
      out += platform::Cp437ToUtf8(byte);
    }
  }
  return out;
}

}  // namespace console
