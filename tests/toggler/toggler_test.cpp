// TOGGLER run as the built program in a temporary directory, as a sysop runs
// it from a batch file: the option rules, the one field it changes, the
// usage box and what it does with a missing or short PCBOARD.SYS.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/pty.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// TOGGLER in `dir` with `args`, in this environment but for the language.
testing_support::ChildProcess::Options TogglerOptions(const fs::path& dir,
                                                      const std::vector<std::string>& args,
                                                      const char* lang) {
  testing_support::ChildProcess::Options options;
  options.binary = TOGGLER_BINARY;
  options.args = {TOGGLER_BINARY};
  options.args.insert(options.args.end(), args.begin(), args.end());
  options.env = testing_support::InheritedEnvironment();
  options.env["LANG"] = lang;
  options.env["LC_ALL"] = lang;
  options.dir = dir.string();
  return options;
}

// Runs it to its end; its exit code (-1 when a signal ended it).
int Finish(testing_support::ChildProcess& toggler, int last_stream) {
  toggler.WaitUntil([&] { return toggler.AtEnd(last_stream) && toggler.status(); });
  const std::optional<int> status = toggler.status();
  return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

// stdout and stderr through pipes: no terminal, so no colours.
Outcome RunToggler(const fs::path& dir, const std::vector<std::string>& args,
                   const char* lang = "C") {
  testing_support::ChildProcess::Options options = TogglerOptions(dir, args, lang);
  options.out = testing_support::ChildProcess::Output::kPipe;
  options.err = testing_support::ChildProcess::Output::kPipe;
  testing_support::ChildProcess toggler(options);
  Outcome run;
  toggler.Watch(toggler.output(), [&](std::string_view bytes) { run.out.append(bytes); });
  toggler.Watch(toggler.errors(), [&](std::string_view bytes) { run.err.append(bytes); });
  toggler.WaitUntil([&] { return toggler.AtEnd(toggler.output()); });
  run.status = Finish(toggler, toggler.errors());
  return run;
}

// stdout on a pseudo terminal, as from the sysop's shell.
Outcome RunTogglerOnTerminal(const fs::path& dir, const std::vector<std::string>& args,
                             const char* lang) {
  testing_support::Pty terminal;
  testing_support::ChildProcess::Options options = TogglerOptions(dir, args, lang);
  options.terminal = terminal.slave();
  options.stdio = terminal.slave();
  options.err = testing_support::ChildProcess::Output::kStdio;
  testing_support::ChildProcess toggler(options);
  // The master reads its end (EIO) once TOGGLER has let go of the terminal.
  terminal.CloseSlave();
  Outcome run;
  toggler.Watch(terminal.master(), [&](std::string_view bytes) { run.out.append(bytes); });
  run.status = Finish(toggler, terminal.master());
  return run;
}

using testing_support::ReadFile;
using testing_support::WriteFile;

// A record of every byte value but the page bell, seeded so runs repeat.
std::string SomeRecord(size_t length, const std::string& bell = " 0") {
  std::mt19937 random(static_cast<unsigned>(length));
  std::string bytes(length, '\0');
  for (char& c : bytes)
    c = static_cast<char>(random() & 0xFF);
  bytes.replace(4, 2, bell);
  return bytes;
}

class Toggler : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/toggler-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path File(const char* name = "PCBOARD.SYS") const { return dir_ / name; }
  std::vector<std::string> DirectoryEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // Sets the file's modification time well in the past, to see a write.
  void Age(const fs::path& path) const {
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(48));
  }

  fs::path dir_;
};

TEST_F(Toggler, OptionInAnyCaseSwitchesOnlyTheBellBytes) {
  const struct {
    std::vector<std::string> args;
    const char* before;
    const char* after;
  } cases[] = {
      {{"on"}, " 0", "-1"},   {{"On"}, "0 ", "-1"},       {{"ON"}, " 0", "-1"},
      {{"  on"}, " 0", "-1"}, {{"off"}, "-1", " 0"},      {{"OFF"}, "-1", " 0"},
      {{"oFf"}, "0 ", " 0"},  {{"\toff"}, "-1", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const std::string original = SomeRecord(128, c.before);
    WriteFile(File(), original);
    const Outcome run = RunToggler(dir_, c.args);
    if (c.after == nullptr) {
      // Only blanks are skipped before the option.
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(ReadFile(File()), original);
      continue;
    }
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    std::string expected = original;
    expected.replace(4, 2, c.after);
    EXPECT_EQ(ReadFile(File()), expected);
  }
}

TEST_F(Toggler, BytesAfterTheRecordOwnerModeAndLinksAreKept) {
  const std::string original = SomeRecord(1000);
  fs::create_directory(dir_ / "bbs");
  WriteFile(dir_ / "bbs" / "PCBOARD.SYS", original);
  chmod((dir_ / "bbs" / "PCBOARD.SYS").c_str(), 0640);
  fs::create_symlink("bbs/PCBOARD.SYS", File());

  ASSERT_EQ(RunToggler(dir_, {"ON"}).status, 0);

  std::string expected = original;
  expected.replace(4, 2, "-1");
  EXPECT_TRUE(fs::is_symlink(File()));
  EXPECT_EQ(ReadFile(dir_ / "bbs" / "PCBOARD.SYS"), expected);
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "bbs" / "PCBOARD.SYS").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_uid, geteuid());
  // No temporary file is left beside it.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_ / "bbs")) {
    names.push_back(entry.path().filename());
  }
  EXPECT_EQ(names, std::vector<std::string>{"PCBOARD.SYS"});
}

TEST_F(Toggler, TwiceTheSameOptionGivesTheSameFile) {
  WriteFile(File(), SomeRecord(300));
  ASSERT_EQ(RunToggler(dir_, {"on"}).status, 0);
  const std::string once = ReadFile(File());
  ASSERT_EQ(RunToggler(dir_, {"ON"}).status, 0);
  EXPECT_EQ(ReadFile(File()), once);
  EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"PCBOARD.SYS"});
}

TEST_F(Toggler, DosNameIsFoundInAnyCase) {
  WriteFile(File("pcboard.sys"), SomeRecord(128));
  ASSERT_EQ(RunToggler(dir_, {"on"}).status, 0);
  EXPECT_EQ(ReadFile(File("pcboard.sys")).substr(4, 2), "-1");
  EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"pcboard.sys"});
}

TEST_F(Toggler, AnythingButOnOrOffShowsTheUsageBoxAndLeavesTheFile) {
  const std::vector<std::string> cases[] = {
      {}, {""}, {"   "}, {"ON "}, {"ON", "OFF"}, {"1"}, {"ONN"}, {"O", "N"}, {"-1"},
  };
  const std::string original = SomeRecord(200);
  WriteFile(File(), original);
  Age(File());
  const auto written = fs::last_write_time(File());
  for (const auto& args : cases) {
    SCOPED_TRACE(args.empty() ? "(none)" : "'" + args[0] + "'");
    const Outcome run = RunToggler(dir_, args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.out.find("Proper Usage: TOGGLER option"), std::string::npos);
    EXPECT_EQ(ReadFile(File()), original);
    EXPECT_EQ(fs::last_write_time(File()), written);
  }
}

TEST_F(Toggler, MissingShortOrUnreadableFileIsNamedAndNothingWritten) {
  // Missing: nothing is created.
  Outcome run = RunToggler(dir_, {"ON"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("PCBOARD.SYS"), std::string::npos);
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1);
  EXPECT_TRUE(DirectoryEntries().empty());

  // Shorter than one record: kept as it is.
  const std::string short_file = SomeRecord(127);
  WriteFile(File(), short_file);
  run = RunToggler(dir_, {"ON"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("PCBOARD.SYS"), std::string::npos);
  EXPECT_NE(run.err.find("127"), std::string::npos);
  EXPECT_EQ(ReadFile(File()), short_file);
  EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"PCBOARD.SYS"});

  // A directory of that name.
  fs::remove(File());
  fs::create_directory(File());
  run = RunToggler(dir_, {"OFF"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("PCBOARD.SYS"), std::string::npos);
}

// The box as the bytes of code page 437, without colours.
std::vector<std::string> ExpectedBoxLines() {
  const std::string v = "\xBA";
  return {
      "   \xC9" + std::string(70, '\xCD') + "\xBB\xDC   ",
      "   " + v + " Proper Usage: TOGGLER option" + std::string(41, ' ') + v + "    ",
      "   " + v + std::string(70, ' ') + v + "    ",
      "   " + v + "          Options:       'OFF' turns off the Sysop Page Bell" +
          std::string(10, ' ') + v + "    ",
      "   " + v + std::string(25, ' ') + "'ON'  turns on the Sysop Page Bell" +
          std::string(11, ' ') + v + "    ",
      "   \xC8" + std::string(70, '\xCD') + "\xBC    ",
      "    " + std::string(72, '\xDF') + "   ",
      std::string(79, ' '),
  };
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "the last line has no line end";
  return lines;
}

TEST_F(Toggler, UsageBoxIsRawCodePage437OutsideUtf8) {
  const Outcome run = RunToggler(dir_, {});
  const auto lines = SplitLines(run.out);
  EXPECT_EQ(lines, ExpectedBoxLines());
  for (const auto& line : lines)
    EXPECT_EQ(line.size(), 79u);
}

TEST_F(Toggler, UsageBoxIsUtf8UnderAUtf8Locale) {
  const Outcome run = RunToggler(dir_, {"?"}, "C.UTF-8");
  const auto lines = SplitLines(run.out);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(
      lines[0], "   \u2554" + [] {
        std::string s;
        for (int i = 0; i < 70; ++i)
          s += "\u2550";
        return s;
      }() + "\u2557\u2584   ");
  EXPECT_EQ(lines[5].substr(0, 6), "   \u255A");
  EXPECT_EQ(lines[6].substr(0, 7), "    \u2580");
}

// The box on a terminal, read back through a terminal emulator: each cell's
// character and PC colours.
TEST_F(Toggler, UsageBoxOnATerminalHasItsColours) {
  const Outcome run = RunTogglerOnTerminal(dir_, {"X"}, "C.UTF-8");
  EXPECT_EQ(run.status, 2);

  VTerm* vt = vterm_new(25, 80);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  vterm_input_write(vt, run.out.data(), run.out.size());

  struct Expect {
    int row, col;
    uint32_t ch;
    int fg, bg;  // ANSI colour index 0-7
    bool bold;   // the bright half of the PC colours
  } cases[] = {
      {0, 0, ' ', 0, 2, false},      // the green field
      {0, 3, 0x2554, 5, 4, true},    // light magenta on blue
      {0, 75, 0x2584, 0, 2, false},  // the shadow's top, black on green
      {1, 4, ' ', 6, 4, true},       // the text, light cyan on blue
      {1, 5, 'P', 6, 4, true},
      {1, 74, 0x2551, 5, 4, true},
      {1, 75, ' ', 0, 0, false},  // the shadow
      {1, 76, ' ', 0, 2, false},
      {3, 6, ' ', 5, 4, true},  // blanks printed in the frame's colours
      {3, 7, ' ', 6, 4, true},
      {4, 17, ' ', 6, 4, true},
      {5, 74, 0x255D, 5, 4, true},
      {6, 4, 0x2580, 0, 2, false},
      {7, 78, ' ', 0, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.row << " col " << c.col);
    VTermScreenCell cell{};
    ASSERT_EQ(vterm_screen_get_cell(screen, VTermPos{c.row, c.col}, &cell), 1);
    EXPECT_EQ(cell.chars[0] == 0 ? uint32_t{' '} : cell.chars[0], c.ch);
    ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&cell.fg));
    ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&cell.bg));
    EXPECT_EQ(cell.fg.indexed.idx, c.fg);
    EXPECT_EQ(cell.bg.indexed.idx, c.bg);
    EXPECT_EQ(cell.attrs.bold != 0, c.bold);
  }
  vterm_free(vt);
}

}  // namespace
