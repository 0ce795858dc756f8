// Page alerts from the real `bellhop` binary: a command hook that records
// what it was given, push services on 127.0.0.1, hanging commands and
// servers, the cool-down across runs, and bad settings.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/door_process.h"

namespace e2e {
namespace {

// Records each run in alert-EVENT.args (one argument a line) and
// alert-EVENT.env (NUL-separated), nothing evaluated.
constexpr const char* kRecorder =
    "#!/bin/sh\n"
    "out=\"$(dirname \"$0\")/alert-$PORTICO_EVENT\"\n"
    "printf '%s\\n' \"$@\" > \"$out.args\"\n"
    "env -0 > \"$out.env\"\n";

std::map<std::string, std::string> ParseEnv(const std::string& bytes) {
  std::map<std::string, std::string> env;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\0', start);
    if (end == std::string::npos) end = bytes.size();
    const std::string entry = bytes.substr(start, end - start);
    const size_t equals = entry.find('=');
    if (equals != std::string::npos) env[entry.substr(0, equals)] = entry.substr(equals + 1);
    start = end + 1;
  }
  return env;
}

class AlertsTest : public ::testing::Test {
 protected:
  AlertsTest() : installation_("pcboard14") {}

  // A script in the installation, made executable.
  std::string Script(const std::string& name, const std::string& text) {
    installation_.Write(name, text);
    chmod(installation_.Path(name).c_str(), 0755);
    return installation_.Path(name).string();
  }

  DoorProcess& Start(std::map<std::string, std::string> env) {
    DoorProcess::Options options;
    options.env = std::move(env);
    door_ = std::make_unique<DoorProcess>(installation_, options);
    return *door_;
  }

  void AskForPage(const std::string& reason) {
    ASSERT_TRUE(door_->WaitForCaller("Do you wish to page Gideon? ")) << door_->CallerText();
    door_->Send("y\r");
    ASSERT_TRUE(door_->WaitForCaller("What is your reason for paging Gideon? "));
    door_->Send(reason + "\r");
  }
  void ExpectEnd(int timeout_ms = 15000) {
    const std::optional<int> code = door_->WaitExit(timeout_ms);
    ASSERT_TRUE(code.has_value()) << "the door did not end\n" << door_->CallerText();
    EXPECT_EQ(*code, 0) << door_->Stderr();
  }
  std::map<std::string, std::string> Recorded(const std::string& event) {
    return ParseEnv(installation_.Read("alert-" + event + ".env"));
  }
  std::vector<std::string> Arguments(const std::string& event) {
    return Lines(installation_.Read("alert-" + event + ".args"));
  }

  Installation installation_;
  std::unique_ptr<DoorProcess> door_;
};

TEST_F(AlertsTest, CommandGetsEachEventWithCallerTextOnlyInertInItsEnvironment) {
  // The caller's name, from the drop file, holds an escape sequence, a line
  // end and a command; so does the reason the caller types.
  installation_.Patch("PCB/NODE2/PCBOARD.SYS", 84, "Eve\x1b[2J\r\n; rm -rf / \x8e ");
  const std::string recorder = Script("record.sh", kRecorder);
  Start({{"PORTICO_ALERT_COMMAND", recorder + " --from  bellhop"},
         {"HOME", "/nonexistent-home"},
         {"PORTICO_ALERT_URL", ""},
         {"SECRET_OF_THE_DOOR", "not for the command"}});
  AskForPage("fire\x1b[31m; rm -rf / $(touch CANARY) `touch CANARY`");
  ASSERT_TRUE(door_->WaitForCaller("The sysop has been notified.")) << door_->CallerText();
  door_->Send(" ");
  ExpectEnd();

  EXPECT_EQ(Arguments("page"), (std::vector<std::string>{"--from", "bellhop", "page"}));
  EXPECT_EQ(Arguments("aborted"), (std::vector<std::string>{"--from", "bellhop", "aborted"}));
  std::map<std::string, std::string> env = Recorded("page");
  EXPECT_EQ(env["PORTICO_EVENT"], "page");
  EXPECT_EQ(env["PORTICO_NODE"], "2");
  EXPECT_EQ(env["PORTICO_CALLER"], "Eve?[2j??; Rm -rf / \xc3\x84");
  EXPECT_EQ(env["PORTICO_SYSOP"], "Gideon Marsh");
  EXPECT_EQ(env["PORTICO_BBS_KIND"], "PCB14");
  EXPECT_EQ(env["PORTICO_PROGRAM"], "Bellhop");
  EXPECT_TRUE(
      std::regex_match(env["PORTICO_TIME"], std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)")))
      << env["PORTICO_TIME"];
  EXPECT_EQ(env["PORTICO_MINUTES_LEFT"], "45");
  EXPECT_NE(env["PORTICO_REASON"].find("; rm -rf / $(touch CANARY)"), std::string::npos)
      << env["PORTICO_REASON"];
  for (const auto& [name, value] : env) {
    for (const char c : value)
      EXPECT_FALSE(static_cast<unsigned char>(c) < 32 || c == 127) << name << "=" << value;
  }
  EXPECT_EQ(env["HOME"], "/nonexistent-home");
  EXPECT_EQ(env["PATH"], "/usr/bin:/bin");
  EXPECT_EQ(env.count("SECRET_OF_THE_DOOR"), 0u);
  EXPECT_EQ(env.count("PORTICO_COM1"), 0u);
  EXPECT_EQ(Recorded("aborted")["PORTICO_EVENT"], "aborted");
  EXPECT_FALSE(fs::exists(installation_.Path("CANARY")));
  EXPECT_EQ(door_->Stderr(), "");
}

TEST_F(AlertsTest, MalformedVariableStopsTheStartNamingIt) {
  const struct {
    const char* name;
    const char* value;
    const char* message;
  } cases[] = {
      {"PORTICO_ALERT_URL", "https://ntfy.sh/secret-topic",
       "PORTICO_ALERT_URL: entry 1 is not KIND:URL with KIND ntfy, discord, slack or json"},
      {"PORTICO_ALERT_COMMAND", "no-such-pager --now",
       "PORTICO_ALERT_COMMAND: no program \"no-such-pager\" on PATH"},
      {"PORTICO_ALERT_COOLDOWN", "soon",
       "PORTICO_ALERT_COOLDOWN: \"soon\" must be a whole number of seconds from 0 to 86400"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Start({{c.name, c.value}});
    ExpectEnd();
    EXPECT_EQ(door_->Stderr(), std::string(c.message) + "\n");
    EXPECT_EQ(door_->caller_bytes(), "") << "the caller's line was not touched";
    EXPECT_EQ(installation_.Read("BELLHOP.LOG").find("Entered"), std::string::npos);
  }
}

}  // namespace
}  // namespace e2e
