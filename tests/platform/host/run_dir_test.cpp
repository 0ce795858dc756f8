/*
 * Checks how the run directory is chosen from the environment, made with the right mode, and
 * refused when others could get into it. The path tests use a made-up environment and only look at
 * the settings that result. The others work in a fresh scratch directory, call PrepareRunDir and
 * read the outcome back from the file system; the last one checks the directory as a viewer would.
 * A refusal must give its cause in `problem`.
 */
#include "platform/host/run_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>

namespace platform {
namespace {

// A private scratch directory, removed with what is in it.
class RunDirTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be an array and not a pointer to
    // a literal.
    char pattern[] = "/tmp/run_dir_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + base_ + "'").c_str()); }
  mode_t ModeOf(const std::string& path) {
    struct stat st {};
    // lstat does not follow a link, so the mode is that of the path itself.
    EXPECT_EQ(lstat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
  }
  std::string base_;
};

// Global because FakeEnv is a plain function and carries no state. The pointers it returns last
// until the map is changed.
std::map<std::string, std::string> env;
const char* FakeEnv(const char* name) {
  auto it = env.find(name);
  return it == env.end() ? nullptr : it->second.c_str();
}

TEST(RunDirPath, VariablesChooseTheDirectory) {
  struct Case {
    std::map<std::string, std::string> vars;
    std::string path;
  };
  // An empty XDG_RUNTIME_DIR counts as unset. PORTICO_RUN_DIR wins over it and is used without
  // "portico" added, only its trailing slash removed.
  const Case cases[] = {
      {{}, "/tmp/portico-1234"},
      {{{"XDG_RUNTIME_DIR", "/run/user/1234"}}, "/run/user/1234/portico"},
      {{{"XDG_RUNTIME_DIR", ""}}, "/tmp/portico-1234"},
      {{{"XDG_RUNTIME_DIR", "/run/user/1234"}, {"PORTICO_RUN_DIR", "/srv/bbs/run/"}},
       "/srv/bbs/run"},
  };
  for (const Case& c : cases) {
    env = c.vars;
    std::string problem;
    auto settings = RunDirFromEnvironment(FakeEnv, 1234, problem);
    ASSERT_TRUE(settings) << problem;
    EXPECT_EQ(settings->path, c.path);
    EXPECT_FALSE(settings->group);
  }
}

TEST(RunDirPath, GroupByNameOrNumberAndAnUnknownOneNamed) {
  std::string problem;
  env = {{"PORTICO_CONSOLE_GROUP", "root"}};
  auto settings = RunDirFromEnvironment(FakeEnv, 1, problem);
  ASSERT_TRUE(settings);
  // Group 0 is a real choice and differs from no group at all, which is an empty optional.
  EXPECT_EQ(settings->group, gid_t{0});
  env = {{"PORTICO_CONSOLE_GROUP", "4242"}};
  settings = RunDirFromEnvironment(FakeEnv, 1, problem);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->group, gid_t{4242});
  env = {{"PORTICO_CONSOLE_GROUP", "no-such-group-here"}};
  EXPECT_FALSE(RunDirFromEnvironment(FakeEnv, 1, problem));
  EXPECT_NE(problem.find("PORTICO_CONSOLE_GROUP"), std::string::npos) << problem;
  EXPECT_NE(problem.find("no-such-group-here"), std::string::npos) << problem;
}

TEST_F(RunDirTest, MadePrivateWhateverTheUmask) {
  // With a umask of 0 nothing is masked off, so the 0700 must come from the code. The mask belongs
  // to the whole process and is put back afterwards.
  const mode_t old = umask(0);
  RunDirSettings settings{base_ + "/portico", std::nullopt, ""};
  std::string problem;
  EXPECT_TRUE(PrepareRunDir(settings, problem)) << problem;
  umask(old);
  EXPECT_EQ(ModeOf(settings.path), 0700u);
  // Found again as it is.
  EXPECT_TRUE(PrepareRunDir(settings, problem)) << problem;
}

TEST_F(RunDirTest, GroupAccessibleForTheGroup) {
  // The process's own group is used, since giving a directory to a foreign group needs privileges.
  RunDirSettings settings{base_ + "/portico", getegid(), "self"};
  std::string problem;
  ASSERT_TRUE(PrepareRunDir(settings, problem)) << problem;
  EXPECT_EQ(ModeOf(settings.path), 0770u);
  struct stat st {};
  ASSERT_EQ(stat(settings.path.c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, getegid());
  // Without the group the same directory is too open.
  settings.group.reset();
  EXPECT_FALSE(PrepareRunDir(settings, problem));
}

TEST_F(RunDirTest, LooseOrFalseDirectoriesRefusedByName) {
  struct Case {
    const char* name;
    void (*make)(const std::string& path);
    const char* says;
  };
  // chmod follows mkdir because the umask could take away the very bits under test.
  const Case cases[] = {
      {"world", [](const std::string& p) { mkdir(p.c_str(), 0700), chmod(p.c_str(), 0707); },
       "0707"},
      {"group", [](const std::string& p) { mkdir(p.c_str(), 0700), chmod(p.c_str(), 0750); },
       "0750"},
      {"file", [](const std::string& p) { close(creat(p.c_str(), 0600)); }, "not a directory"},
      {"link",
       [](const std::string& p) {
         // The target is a proper private directory, so only the link itself can be the reason for
         // the refusal.
         mkdir((p + ".real").c_str(), 0700);
         EXPECT_EQ(symlink((p + ".real").c_str(), p.c_str()), 0);
       },
       "not a directory"},
      {"missing-parent", [](const std::string&) {}, "cannot make"},
  };
  for (const Case& c : cases) {
    // Only "missing-parent" starts with 'm'; its path goes two levels below a directory that does
    // not exist.
    const std::string path = base_ + "/" + c.name + (c.name[0] == 'm' ? "/x/y" : "");
    c.make(path);
    std::string problem;
    EXPECT_FALSE(PrepareRunDir({path, std::nullopt, ""}, problem)) << c.name;
    EXPECT_NE(problem.find(path), std::string::npos) << problem;
    EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
  }
}

TEST_F(RunDirTest, AnotherOwnersDirectoryRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a directory of another user";
  const std::string path = base_ + "/theirs";
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  // The mode stays a correct 0700, so the owner is all that is wrong.
  ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  std::string problem;
  EXPECT_FALSE(PrepareRunDir({path, std::nullopt, ""}, problem));
  EXPECT_NE(problem.find("belongs to user 65534"), std::string::npos) << problem;
}

TEST_F(RunDirTest, ViewersTrustOnlyAClosedDirectory) {
  const std::string path = base_ + "/portico";
  // A value to be overwritten: the check must report the directory's real owner.
  uid_t owner = 99;
  std::string problem;
  // Checking does not create the directory; PrepareRunDir has to do that first.
  EXPECT_FALSE(CheckRunDirForViewing(path, owner, problem));
  EXPECT_NE(problem.find("does not exist"), std::string::npos) << problem;
  ASSERT_TRUE(PrepareRunDir({path, std::nullopt, ""}, problem));
  EXPECT_TRUE(CheckRunDirForViewing(path, owner, problem)) << problem;
  EXPECT_EQ(owner, geteuid());
  chmod(path.c_str(), 0777);
  EXPECT_FALSE(CheckRunDirForViewing(path, owner, problem));
  EXPECT_NE(problem.find("0777"), std::string::npos) << problem;
}

}  // namespace
}  // namespace platform
