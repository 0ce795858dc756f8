// Locks and sharing between two processes, as between two nodes of a BBS:
// the child opens the file itself (a descriptor inherited across fork would
// share its locks), holds a lock or an open until told to let go.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/file.h"
#include "platform/errors.h"
#include "platform/pc/timer.h"
#include "tests/support/dos_files.h"
#include "tests/support/test_machine.h"

namespace {

using platform::DosFile;
using platform::OpenMode;
using platform::ShareMode;
using testing_support::ErrorOf;

class Pipe {
 public:
  Pipe() {
    if (pipe(fds_) != 0) throw std::runtime_error("pipe");
  }
  ~Pipe() {
    for (int fd : fds_)
      if (fd >= 0) close(fd);
  }
  void Send() {
    const char b = 1;
    if (write(fds_[1], &b, 1) != 1) throw std::runtime_error("pipe write");
  }
  // True when a byte came; false at the end (the other side is gone).
  bool Receive() {
    char b;
    return read(fds_[0], &b, 1) == 1;
  }

 private:
  int fds_[2] = {-1, -1};
};

// Runs `hold` in a child process, which then signals and waits until the
// parent lets it go; the child's exit status says whether `hold` worked.
class Holder {
 public:
  explicit Holder(const std::function<void()>& hold) {
    pid_ = fork();
    if (pid_ == 0) {
      int status = 0;
      try {
        hold();
      } catch (...) {
        status = 1;
      }
      ready_.Send();
      release_.Receive();
      _exit(status);
    }
    ready_.Receive();
  }
  // Lets the child go and returns its exit status.
  int Release() {
    release_.Send();
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ~Holder() {
    if (pid_ > 0) Release();
  }

 private:
  pid_t pid_ = -1;
  Pipe ready_;
  Pipe release_;
};

class DosLocksBetweenProcesses : public testing_support::MachineTest {
 protected:
  void SetUp() override {
    dir_.Write("USERS", std::string(3 * 400, ' '));
    testing_support::MapDrive('C', dir_.path());
  }
  int64_t Ticks() { return machine().timer().ticks(); }

  testing_support::TempDir dir_;
};

TEST_F(DosLocksBetweenProcesses, ALockedRecordIsRetriedAsSetThenRefused) {
  Holder other([] {
    static DosFile held("C:\\USERS", OpenMode::kRandom, ShareMode::kDenyNone);
    held.Lock(400, 400);  // record 2
  });
  DosFile mine("C:\\USERS", OpenMode::kRandom, ShareMode::kDenyNone);

  platform::Registers r;
  r.ax = 0x440B;
  r.dx = 5;
  r.cx = 2;
  machine().Int(0x21, r);
  const int64_t before = Ticks();
  EXPECT_EQ(ErrorOf([&] { mine.Lock(400, 400); }), platform::kPermissionDenied);
  EXPECT_EQ(Ticks() - before, 5 * 2);

  // The records beside it are free.
  mine.Lock(0, 400);
  mine.Lock(800, 400);
  mine.Unlock(0, 400);
  mine.Unlock(800, 400);

  ASSERT_EQ(other.Release(), 0);
  // The lock went with the other process.
  mine.Lock(400, 400);
}

TEST_F(DosLocksBetweenProcesses, AnOpenThatDeniesWritingKeepsWritersOut) {
  Holder other([] { static DosFile held("C:\\USERS", OpenMode::kInput, ShareMode::kDenyWrite); });
  const int64_t before = Ticks();
  EXPECT_EQ(ErrorOf([] { DosFile f("C:\\USERS", OpenMode::kAppend); }),
            platform::kPermissionDenied);
  EXPECT_EQ(Ticks() - before, 3);
  DosFile reader("C:\\USERS", OpenMode::kInput, ShareMode::kDenyWrite);
  ASSERT_EQ(other.Release(), 0);
  reader.Close();
  DosFile writer("C:\\USERS", OpenMode::kAppend);
}

}  // namespace
