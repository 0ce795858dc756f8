// A caller on a UTF-8 terminal, the real door end to end: the same screens
// as a CP437 BBS client sees, and what the caller types above ASCII taken as
// CP437, whether the line is set to utf8 or asks the terminal (auto).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/e2e/door_process.h"
#include "tests/support/vterm_screen.h"

namespace e2e {
namespace {

using testing_support::VtermScreen;

struct Seen {
  std::string at_question;  // the caller's screen at the reason question, every cell
  std::string log;
};

// Pages the sysop with a reason in French, aborts the page, and keeps what
// the caller saw and what the log kept.
Seen PageWith(const std::string& com1, VtermScreen::Charset terminal, const std::string& reason) {
  Installation installation("pcboard14");
  DoorProcess::Options options;
  options.caller_terminal = terminal;
  options.env = {{"PORTICO_COM1", com1}};
  DoorProcess door(installation, options);
  Seen seen;
  EXPECT_TRUE(door.WaitForCaller("Do you wish to page Gideon? ")) << door.CallerText();
  door.Send("y\r");
  EXPECT_TRUE(door.WaitForCaller("What is your reason for paging Gideon? ")) << door.CallerText();
  seen.at_question = door.caller_screen().Cells();
  door.Send(reason + "\r");
  EXPECT_TRUE(door.WaitForCaller("(Press SPACE to abort) .")) << door.CallerText();
  door.Send(" ");
  const std::optional<int> code = door.WaitExit(15000);
  EXPECT_EQ(code, 0) << door.Stderr();
  seen.log = installation.Read("BELLHOP.LOG");
  return seen;
}

TEST(CallerCharset, AUtf8TerminalSeesWhatACp437ClientSeesAndTypesCp437) {
  const std::string fd = "fd:" + std::to_string(DoorProcess::kCallerFd);
  const Seen cp437 = PageWith(fd, VtermScreen::Charset::kCp437, "caf\x82 cr\x8Ame");
  ASSERT_NE(cp437.log.find("Reason for Page: caf\x82 cr\x8Ame"), std::string::npos) << cp437.log;
  for (const char* options : {",utf8", ",auto"}) {
    SCOPED_TRACE(options);
    const Seen utf8 =
        PageWith(fd + options, VtermScreen::Charset::kUtf8, "caf\xC3\xA9 cr\xC3\xA8me");
    EXPECT_EQ(utf8.at_question, cp437.at_question);
    EXPECT_NE(utf8.log.find("Reason for Page: caf\x82 cr\x8Ame"), std::string::npos) << utf8.log;
  }
}

}  // namespace
}  // namespace e2e
