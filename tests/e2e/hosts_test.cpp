// Drop files as today's hosts write them (tests/fixtures/hosts, shaped after
// ENiGMA's core/dropfile.js, Synchronet's src/sbbs3/xtrn_sec.cpp and WWIV's
// bbs/dropfile.cpp): each one is put in a sample installation, the real
// binary runs a page on it to the end, and the file that comes back is
// compared line by line with the one the host wrote. Only the owned lines
// whose value changed (the time left) may differ; every other byte, the
// line ends included, is as the host wrote it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/door_process.h"

namespace e2e {
namespace {

struct HostFile {
  const char* fixture;       // under tests/fixtures/hosts
  const char* installation;  // examples/<name>
  const char* drop_file;     // where its REMOTE.CFG looks for it
  const char* sysop;         // as the door names the sysop
  std::set<int> time_lines;  // the owned lines that hold the time left
  int minutes_line;          // the one in minutes (0: none)
};

const HostFile kHostFiles[] = {
    {"enigma/DOOR.SYS", "doorsys", "BBS/NODE2/DOOR.SYS", "Felix", {18, 19}, 19},
    {"synchronet/DOOR.SYS", "doorsys", "BBS/NODE2/DOOR.SYS", "Felix", {18, 19}, 19},
    {"wwiv/DOOR.SYS", "doorsys", "BBS/NODE2/DOOR.SYS", "Felix", {18, 19}, 19},
    {"enigma/DORINFO1.DEF", "dorinfo", "RA/NODE2/DORINFO1.DEF", "Lionel", {12}, 12},
    {"synchronet/DORINFO1.DEF", "dorinfo", "RA/NODE2/DORINFO1.DEF", "Lionel", {12}, 12},
    {"wwiv/DORINFO1.DEF", "dorinfo", "RA/NODE2/DORINFO1.DEF", "Lionel", {12}, 12},
    {"enigma/door32.sys", "door32", "node2/door32.sys", "Priya", {}, 0},
};

std::string Fixture(const std::string& name) {
  return ReadFile(fs::path(PORTICO_FIXTURES) / "hosts" / name);
}

// The line end of a file's first line.
std::string LineEnd(const std::string& bytes) {
  const size_t lf = bytes.find('\n');
  return lf != std::string::npos && lf > 0 && bytes[lf - 1] == '\r' ? "\r\n" : "\n";
}

std::string Joined(const std::vector<std::string>& lines, const std::string& end) {
  std::string bytes;
  for (const std::string& line : lines)
    bytes += line + end;
  return bytes;
}

TEST(HostDropFiles, APageRunsToTheEndAndOnlyTheTimeLeftComesBackChanged) {
  for (const HostFile& host : kHostFiles) {
    SCOPED_TRACE(host.fixture);
    Installation installation(host.installation);
    const std::string before = Fixture(host.fixture);
    installation.Write(host.drop_file, before);
    DoorProcess door(installation, {});
    ASSERT_TRUE(door.WaitForCaller(std::string("Do you wish to page ") + host.sysop + "? "))
        << door.CallerText() << door.Stderr();
    door.Send("y\r");
    ASSERT_TRUE(
        door.WaitForCaller(std::string("What is your reason for paging ") + host.sysop + "? "))
        << door.CallerText();
    door.Send("the file areas\r");
    // A drop file with the page bell on rings; the caller stops it.
    const std::string ringing = "(Press SPACE to abort) .";
    const std::string away = "Sorry, the sysop isn't around right now!";
    ASSERT_TRUE(door.WaitUntil([&] {
      return door.caller_bytes().find(ringing) != std::string::npos ||
             door.caller_bytes().find(away) != std::string::npos;
    })) << door.CallerText();
    if (door.caller_bytes().find(ringing) != std::string::npos) door.Send(" ");
    const std::optional<int> code = door.WaitExit();
    ASSERT_TRUE(code.has_value()) << door.CallerText();
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(door.Stderr(), "");

    const std::string after = installation.Read(host.drop_file);
    const std::vector<std::string> old_lines = Lines(before);
    const std::vector<std::string> new_lines = Lines(after);
    ASSERT_EQ(new_lines.size(), old_lines.size()) << after;
    std::vector<std::string> expected = old_lines;
    for (const int line : host.time_lines)
      expected[line - 1] = new_lines[line - 1];
    // Every byte as the host wrote it, its line ends included, but the
    // time left.
    EXPECT_EQ(after, Joined(expected, LineEnd(before)));
    if (host.minutes_line != 0) {
      const double was = std::atof(old_lines[host.minutes_line - 1].c_str());
      const double left = std::atof(new_lines[host.minutes_line - 1].c_str());
      EXPECT_TRUE(left == was || left == was - 1) << new_lines[host.minutes_line - 1];
    }
  }
}

}  // namespace
}  // namespace e2e
