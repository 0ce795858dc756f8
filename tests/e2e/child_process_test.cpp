// What ChildProcess gives the programs the end-to-end tests and the
// benchmarks run: the signals as a BBS leaves them whatever the test
// process did with its own, exactly the environment asked for, the working
// directory, and each descriptor where it was asked for.
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/dos_files.h"
#include "tests/support/files.h"

namespace {

using testing_support::ChildProcess;

// Everything a program writes on stdout, and its exit code.
struct Ran {
  std::string out;
  std::optional<int> exit_code;
};

Ran RunToTheEnd(ChildProcess::Options options) {
  options.out = ChildProcess::Output::kPipe;
  ChildProcess child(options);
  Ran run;
  child.Watch(child.output(), [&](std::string_view bytes) { run.out.append(bytes); });
  child.WaitUntil([&] { return child.AtEnd(child.output()) && child.status(); });
  run.exit_code = child.exit_code();
  return run;
}

TEST(ChildProcess, SignalsStartAtTheirDefaultsAndUnblocked) {
  // The test process ignores one signal and blocks another; the program
  // must have neither.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGHUP, &ignore, &before), 0);
  sigset_t blocked, old_mask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  ASSERT_EQ(sigprocmask(SIG_BLOCK, &blocked, &old_mask), 0);
  ChildProcess::Options options;
  options.binary = "/bin/sh";
  options.args = {"sh", "-c", "exec grep -E '^Sig(Blk|Ign):' /proc/self/status"};
  options.env = {{"PATH", "/usr/bin:/bin"}};
  const Ran run = RunToTheEnd(options);
  sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  sigaction(SIGHUP, &before, nullptr);
  EXPECT_EQ(run.exit_code, 0);
  // Bit n-1 stands for signal n. glibc keeps signals 32 and 33 for its own
  // threads and refuses sigaction on them, so what the test process's
  // runtime did with those two is passed on (in the sanitizer build they
  // come ignored); every signal a program can set starts at its default.
  constexpr uint64_t kGlibcOwn = 3ull << 31;
  const auto mask = [&](const std::string& name) {
    const size_t at = run.out.find(name + ":\t");
    return at == std::string::npos
               ? ~uint64_t{0}
               : std::stoull(run.out.substr(at + name.size() + 2, 16), nullptr, 16) & ~kGlibcOwn;
  };
  EXPECT_EQ(mask("SigBlk"), 0u) << run.out;
  EXPECT_EQ(mask("SigIgn"), 0u) << run.out;
}

TEST(ChildProcess, TheEnvironmentIsExactlyTheOneGiven) {
  ASSERT_EQ(setenv("PORTICO_CHILD_PROCESS_TEST", "leaked", 1), 0);
  ChildProcess::Options options;
  options.binary = "/usr/bin/env";
  options.args = {"env"};
  options.env = {{"ONLY", "this one"}, {"AND", "a=b"}};
  const Ran run = RunToTheEnd(options);
  unsetenv("PORTICO_CHILD_PROCESS_TEST");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "AND=a=b\nONLY=this one\n");
  // And the environment of this process, when that is what is asked for.
  options.env = testing_support::InheritedEnvironment();
  options.env["ONLY"] = "this one";
  EXPECT_NE(RunToTheEnd(options).out.find("\nONLY=this one\n"), std::string::npos);
}

TEST(ChildProcess, DescriptorsAndTheDirectoryAreWhereTheyWereAskedFor) {
  testing_support::TempDir dir;
  const std::string stderr_path = dir.Host("stderr.txt");
  ChildProcess::Options options;
  options.binary = "/bin/bash";
  // The caller's line at 10, a descriptor of the test's at 12, stdin at
  // its end at once.
  options.args = {"bash", "-c",
                  "echo to the caller >&10; read line <&12; echo \"$line\" >&10; "
                  "echo to stderr >&2; if read none; then echo stdin; fi; pwd -P"};
  options.env = {{"PATH", "/usr/bin:/bin"}};
  options.dir = dir.path();
  options.caller_fd = 10;
  options.handed = open(dir.Write("given.txt", "handed over\n").c_str(), O_RDONLY | O_CLOEXEC);
  options.handed_at = 12;
  options.out = ChildProcess::Output::kPipe;
  options.err = ChildProcess::Output::kFile;
  options.stderr_path = stderr_path;
  ChildProcess child(options);
  close(options.handed);
  std::string caller, out;
  child.Watch(child.caller(), [&](std::string_view bytes) { caller.append(bytes); });
  child.Watch(child.output(), [&](std::string_view bytes) { out.append(bytes); });
  EXPECT_TRUE(child.WaitUntil([&] {
    return child.AtEnd(child.caller()) && child.AtEnd(child.output()) && child.status();
  }));
  EXPECT_EQ(child.exit_code(), 0);
  EXPECT_EQ(caller, "to the caller\nhanded over\n");
  EXPECT_EQ(out, std::filesystem::canonical(dir.path()).string() + "\n");
  EXPECT_EQ(testing_support::ReadFile(stderr_path), "to stderr\n");
}

}  // namespace
