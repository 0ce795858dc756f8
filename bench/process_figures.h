// What the kernel counts of a running process, read from /proc: the
// benchmarks' CPU and memory figures.
#ifndef PORTICO_BENCH_PROCESS_FIGURES_H_
#define PORTICO_BENCH_PROCESS_FIGURES_H_

#include <sys/types.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace bench {

// Nanoseconds the process has run on a CPU, from the scheduler's count.
inline int64_t CpuNanos(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  int64_t nanos = 0;
  in >> nanos;
  return nanos;
}

// The number after `field` in one of the process's /proc files, in KB; 0
// once the process is gone.
inline long ProcFieldKb(pid_t pid, const char* file, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string word;
  while (in >> word) {
    if (word == field) {
      long kb = 0;
      in >> kb;
      return kb;
    }
  }
  return 0;
}

// Proportional set size in KB, while the process lives.
inline long PssKb(pid_t pid) {
  return ProcFieldKb(pid, "smaps_rollup", "Pss:");
}

// The most resident memory the process has had since its exec, in KB,
// while it lives. getrusage's ru_maxrss is no measure of a door: a child's
// count starts from what it had before its exec, the copy of the forking
// benchmark's own pages.
inline long HighWaterKb(pid_t pid) {
  return ProcFieldKb(pid, "status", "VmHWM:");
}

}  // namespace bench

#endif  // PORTICO_BENCH_PROCESS_FIGURES_H_
