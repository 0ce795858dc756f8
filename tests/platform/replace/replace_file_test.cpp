// The whole-file replacement on the host: the temporary file's mode, every
// way it is removed, and the clean-up of what a killed run left.
#include "platform/replace/replace_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class ReplaceFile : public testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/replace_test.XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  void Put(const std::string& name, const std::string& bytes) const {
    testing_support::WriteFile(Path(name), bytes);
  }
  std::string Get(const std::string& name) const { return testing_support::ReadFile(Path(name)); }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

TEST_F(ReplaceFile, TheTemporaryFileIsPrivateAndTheNewFileTakesTheOldMode) {
  Put("DOOR.SYS", "old");
  chmod(Path("DOOR.SYS").c_str(), 0644);
  {
    HostReplacement replacement(Path("DOOR.SYS"));
    replacement.Write("new, with a password");
    const std::vector<std::string> entries = Entries();
    ASSERT_EQ(entries.size(), 2u);
    ASSERT_EQ(entries[0].rfind(".DOOR.SYS.", 0), 0u) << entries[0];
    struct stat st {};
    ASSERT_EQ(stat(Path(entries[0]).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    replacement.Commit();
  }
  EXPECT_EQ(Get("DOOR.SYS"), "new, with a password");
  EXPECT_EQ(Entries(), std::vector<std::string>{"DOOR.SYS"});
  struct stat st {};
  ASSERT_EQ(stat(Path("DOOR.SYS").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(ReplaceFile, EveryWayOutWithoutCommitRemovesTheTemporaryFile) {
  Put("DOOR.SYS", "old");
  {
    HostReplacement replacement(Path("DOOR.SYS"));
    replacement.Write("half");
  }  // the destructor
  EXPECT_EQ(Entries(), std::vector<std::string>{"DOOR.SYS"});
  {
    HostReplacement replacement(Path("DOOR.SYS"));
    replacement.Write("half");
    RemovePendingReplacement();  // what a signal handler that ends the process calls
    EXPECT_EQ(Entries(), std::vector<std::string>{"DOOR.SYS"});
  }
  // After a commit nothing is pending: the call removes nothing.
  {
    HostReplacement replacement(Path("DOOR.SYS"));
    replacement.Write("new");
    replacement.Commit();
  }
  RemovePendingReplacement();
  EXPECT_EQ(Get("DOOR.SYS"), "new");
}

TEST_F(ReplaceFile, AnEndingSignalInAChildLeavesNoTemporaryFile) {
  Put("DOOR.SYS", "old");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGTERM, [](int) {
      RemovePendingReplacement();
      _exit(3);
    });
    HostReplacement replacement(Path("DOOR.SYS"));
    replacement.Write("half");
    raise(SIGTERM);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(Entries(), std::vector<std::string>{"DOOR.SYS"});
  EXPECT_EQ(Get("DOOR.SYS"), "old");
}

TEST_F(ReplaceFile, StaleTemporariesOfTheFileAreRemovedAndNothingElse) {
  Put("DOOR.SYS", "old");
  Put(".DOOR.SYS.a1B2c3", "left by a killed run");
  Put(".DOOR.SYS.Zz9Yy8", "and another");
  const std::vector<std::string> kept = {".DOOR.SYS.short", ".DOOR.SYS.abc-12", ".OTHER.SYS.a1B2c3",
                                         "DOOR.SYS.a1B2c3", ".DOOR.SYS.a1B2c3d"};
  for (const std::string& name : kept)
    Put(name, "not ours");
  fs::create_directory(dir_ / ".DOOR.SYS.dirdir");
  RemoveStaleReplacements(Path("DOOR.SYS"));
  std::vector<std::string> expected = kept;
  expected.push_back(".DOOR.SYS.dirdir");
  expected.push_back("DOOR.SYS");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Entries(), expected);
}

TEST_F(ReplaceFile, ALinkStaysAndItsTargetIsReplaced) {
  fs::create_directory(dir_ / "NODE1");
  Put("NODE1/DOOR.SYS", "old");
  fs::create_symlink("NODE1/DOOR.SYS", dir_ / "DOOR.SYS");
  HostReplacement replacement(Path("DOOR.SYS"));
  replacement.Write("new");
  replacement.Commit();
  EXPECT_TRUE(fs::is_symlink(dir_ / "DOOR.SYS"));
  EXPECT_EQ(Get("NODE1/DOOR.SYS"), "new");
}

TEST_F(ReplaceFile, ADirectoryThatTakesNoFileIsAFailureToCreate) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes any directory";
  Put("DOOR.SYS", "old");
  chmod(dir_.c_str(), 0500);
  try {
    HostReplacement replacement(Path("DOOR.SYS"));
    ADD_FAILURE() << "made a file in a read-only directory";
  } catch (const ReplaceError& error) {
    EXPECT_EQ(error.step, ReplaceError::Step::kCreate);
    EXPECT_EQ(error.error, EACCES);
  }
  chmod(dir_.c_str(), 0700);
  EXPECT_EQ(Get("DOOR.SYS"), "old");
}

}  // namespace
}  // namespace platform
