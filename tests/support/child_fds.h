// The descriptors a forked child hands to the program it executes.
//
// Between fork and exec, `dup2(source, target)` one move after another goes
// wrong whenever a source happens to sit on a target number: an earlier
// move overwrites a later move's source (the caller's socket ends up as
// standard error), and a source already on its own target keeps its
// close-on-exec flag and vanishes at exec. Which numbers the parent's
// descriptors get depends on what the test process inherited, so such a
// run fails only on some machines. MoveDescriptors first lifts every
// source above all targets, then places each: whatever the numbers, every
// target is a copy of its source, open across exec.
#ifndef PORTICO_TESTS_SUPPORT_CHILD_FDS_H_
#define PORTICO_TESTS_SUPPORT_CHILD_FDS_H_

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <initializer_list>

namespace testing_support {

struct FdMove {
  int source;  // -1: nothing to move
  int target;
};

// Async-signal-safe: for the child, after fork. False when a descriptor
// could not be copied.
inline bool MoveDescriptors(std::initializer_list<FdMove> moves) {
  constexpr size_t kMost = 8;
  if (moves.size() > kMost) return false;
  int above = 0;
  for (const FdMove& move : moves)
    above = std::max(above, move.target + 1);
  int lifted[kMost];
  size_t count = 0;
  for (const FdMove& move : moves) {
    // Close-on-exec: the lifted copies go at exec, the targets stay.
    lifted[count] = move.source < 0 ? -1 : fcntl(move.source, F_DUPFD_CLOEXEC, above);
    if (move.source >= 0 && lifted[count] < 0) return false;
    ++count;
  }
  count = 0;
  for (const FdMove& move : moves) {
    const int copy = lifted[count++];
    if (copy >= 0 && dup2(copy, move.target) < 0) return false;
  }
  return true;
}

}  // namespace testing_support

#endif  // PORTICO_TESTS_SUPPORT_CHILD_FDS_H_
