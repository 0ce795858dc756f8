// The descriptors a harness hands to the real binaries, whatever numbers
// the test process happened to give their sources.
#include "tests/support/child_fds.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// The child's verdict, as its exit code: 0 when every target is a copy of
// its source and stays open across exec.
enum Verdict { kPlaced = 0, kSetUp, kMoveFailed, kWrongFile, kClosedAtExec };

bool SameFile(int fd, const struct stat& expected) {
  struct stat now {};
  return fstat(fd, &now) == 0 && now.st_ino == expected.st_ino && now.st_dev == expected.st_dev;
}

TEST(MoveDescriptors, SourcesOnTargetsAndOnThemselvesAllArrive) {
  const std::string stem =
      (std::filesystem::temp_directory_path() / ("child-fds-" + std::to_string(getpid()) + "-"))
          .string();
  const std::string names[3] = {stem + "line", stem + "err", stem + "own"};
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    struct stat files[3]{};
    int opened[3];
    for (int i = 0; i < 3; ++i) {
      opened[i] = open(names[i].c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      if (opened[i] < 0 || fstat(opened[i], &files[i]) != 0) _exit(kSetUp);
    }
    // The line on 30; the error file on 10, where the line must go; the
    // third already on its own target 50, close-on-exec as opened.
    if (dup3(opened[0], 30, O_CLOEXEC) < 0 || dup3(opened[1], 10, O_CLOEXEC) < 0 ||
        dup3(opened[2], 50, O_CLOEXEC) < 0) {
      _exit(kSetUp);
    }
    if (!testing_support::MoveDescriptors({{30, 10}, {10, 2}, {50, 50}, {-1, 7}}))
      _exit(kMoveFailed);
    if (!SameFile(10, files[0]) || !SameFile(2, files[1]) || !SameFile(50, files[2]))
      _exit(kWrongFile);
    for (const int target : {10, 2, 50}) {
      if (fcntl(target, F_GETFD) & FD_CLOEXEC) _exit(kClosedAtExec);
    }
    _exit(kPlaced);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  for (const std::string& name : names)
    std::remove(name.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kPlaced);
}

}  // namespace
