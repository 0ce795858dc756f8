// Page alerts from the real `bellhop` binary: a command hook that records
// what it was given, push services on 127.0.0.1, hanging commands and
// servers, the cool-down across runs, and bad settings.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/door_process.h"
#include "tests/support/http_stand_in.h"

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

using testing_support::HttpStandIn;

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++count;
  return count;
}

// The requests of one event, told by the words of its line.
std::vector<HttpStandIn::Request> Of(const std::vector<HttpStandIn::Request>& requests,
                                     const std::string& words) {
  std::vector<HttpStandIn::Request> of;
  for (const HttpStandIn::Request& r : requests) {
    if (r.body.find(words) != std::string::npos) of.push_back(r);
  }
  return of;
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

  // Each test keeps its cool-downs in a run directory of its own.
  DoorProcess& Start(std::map<std::string, std::string> env) {
    env.emplace("PORTICO_RUN_DIR", installation_.Path("run").string());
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

  // The caller pages and, once told of the alert (or after a few rings),
  // gives up.
  void PageAndAbort(bool told = true) {
    AskForPage("the printer is on fire");
    if (told) {
      ASSERT_TRUE(door_->WaitForCaller("The sysop has been notified.")) << door_->CallerText();
    } else {
      ASSERT_TRUE(door_->WaitForCallerScreen("(Press SPACE to abort) ...."));
    }
    door_->Send(" ");
    ExpectEnd();
  }
  std::vector<std::string> LogLinesWith(const std::string& text) {
    std::vector<std::string> lines;
    for (const std::string& line : Lines(installation_.Read("BELLHOP.LOG"))) {
      if (line.find(text) != std::string::npos) lines.push_back(line);
    }
    return lines;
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

TEST_F(AlertsTest, EachPushKindPostsItsBodyAndHeaders) {
  HttpStandIn server;
  Start({{"PORTICO_ALERT_URL",
          "ntfy:" + server.Url("/harbor-pages") + " discord:" + server.Url("/api/webhooks/1/tok") +
              "  slack:" + server.Url("/services/T/B/x") + " json:" + server.Url("/hook")}});
  PageAndAbort();
  ASSERT_TRUE(server.WaitForRequests(8));
  EXPECT_EQ(door_->Stderr(), "");
  const std::vector<HttpStandIn::Request> pages = Of(server.Requests(), "is paging the sysop");
  ASSERT_EQ(pages.size(), 4u);
  std::map<std::string, HttpStandIn::Request> by_target;
  for (const HttpStandIn::Request& r : pages) {
    EXPECT_EQ(r.method, "POST");
    by_target[r.target] = r;
  }
  const std::string line = "Node 2: Marisol Duvane is paging the sysop: the printer is on fire";
  const HttpStandIn::Request& ntfy = by_target["/harbor-pages"];
  EXPECT_EQ(ntfy.body, line);
  EXPECT_EQ(ntfy.headers.at("title"), "Bellhop: Sysop paged on node 2");
  EXPECT_EQ(ntfy.headers.at("priority"), "high");
  EXPECT_EQ(ntfy.headers.at("tags"), "bell");
  EXPECT_EQ(ntfy.headers.at("content-type"), "text/plain; charset=utf-8");
  const HttpStandIn::Request& discord = by_target["/api/webhooks/1/tok"];
  EXPECT_EQ(discord.body, "{\"content\":\"" + line + "\",\"allowed_mentions\":{\"parse\":[]}}");
  EXPECT_EQ(discord.headers.at("content-type"), "application/json");
  EXPECT_EQ(by_target["/services/T/B/x"].body, "{\"text\":\"" + line + "\"}");
  const std::string& json = by_target["/hook"].body;
  EXPECT_TRUE(std::regex_match(
      json, std::regex(
                R"(\{"event":"page","node":2,"caller":"Marisol Duvane",)"
                R"("reason":"the printer is on fire","sysop":"Gideon Marsh",)"
                R"("bbs_kind":"PCB14","program":"Bellhop","time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d",)"
                R"("minutes_left":45,"message":"[^"]+"\})")))
      << json;
  EXPECT_EQ(Of(server.Requests(), "gave up paging").size(), 4u);
}

TEST_F(AlertsTest, HttpsWithATestCertificate) {
  // A TLS front for the stand-in, with a certificate made for 127.0.0.1.
  const std::string cert = installation_.Path("cert.pem").string();
  const std::string key = installation_.Path("key.pem").string();
  const std::string make_cert =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
      "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
      key + " -out " + cert + " 2>/dev/null";
  ASSERT_EQ(std::system(make_cert.c_str()), 0);
  HttpStandIn server;
  const int tls_port = testing_support::FreePort();
  const std::string front = "socat OPENSSL-LISTEN:" + std::to_string(tls_port) +
                            ",bind=127.0.0.1,reuseaddr,fork,verify=0,cert=" + cert + ",key=" + key +
                            " TCP:127.0.0.1:" + std::to_string(server.port()) +
                            " 2>/dev/null & echo $! > " + installation_.Path("socat.pid").string();
  ASSERT_EQ(std::system(front.c_str()), 0);
  struct Stop {
    ~Stop() { std::system(("kill $(cat " + pid_file + ")").c_str()); }
    std::string pid_file;
  } stop{installation_.Path("socat.pid").string()};
  const std::string url = "ntfy:https://127.0.0.1:" + std::to_string(tls_port) + "/secure-topic";
  // socat listens within moments; a first page before that would fail and
  // be retried two seconds later, which the test allows.
  Start({{"PORTICO_ALERT_URL", url}, {"PORTICO_ALERT_CA_FILE", cert}});
  PageAndAbort();
  ASSERT_TRUE(server.WaitForRequests(1));
  EXPECT_EQ(server.Requests()[0].target, "/secure-topic");
  EXPECT_EQ(door_->Stderr(), "");

  // Without the test's authority the certificate is refused: no request,
  // one report.
  const size_t before = server.Requests().size();
  Start({{"PORTICO_ALERT_URL", url}, {"PORTICO_ALERT_COOLDOWN", "0"}});
  PageAndAbort(false);
  EXPECT_EQ(server.Requests().size(), before);
  EXPECT_EQ(Count(door_->Stderr(), "bellhop: Page alert to 127.0.0.1 failed: "), 1u)
      << door_->Stderr();
  EXPECT_EQ(door_->Stderr().find("secure-topic"), std::string::npos);
}

TEST_F(AlertsTest, ServerErrorReportedOnceWithoutTheSecretsOfItsUrl) {
  HttpStandIn server([](const HttpStandIn::Request&) { return 503; });
  Start(
      {{"PORTICO_ALERT_URL", "ntfy:http://user:hunter2@127.0.0.1:" + std::to_string(server.port()) +
                                 "/topic-secret?auth=tk-secret"}});
  AskForPage("the printer is on fire");
  // The first try and the retry two seconds later.
  ASSERT_TRUE(server.WaitForRequests(2, 8000));
  ASSERT_TRUE(
      door_->WaitUntil([&] { return door_->Stderr().find("failed") != std::string::npos; }));
  door_->Send(" ");
  ExpectEnd();
  EXPECT_EQ(server.Requests()[0].headers.at("authorization").rfind("Basic ", 0), 0u);
  const std::string err = door_->Stderr();
  EXPECT_EQ(Count(err, "bellhop: Page alert to 127.0.0.1 failed: HTTP 503\n"), 1u) << err;
  EXPECT_EQ(Count(err, "bellhop: Aborted alert to 127.0.0.1 failed: HTTP 503\n"), 1u) << err;
  EXPECT_EQ(LogLinesWith("Page alert to 127.0.0.1 failed: HTTP 503").size(), 1u)
      << installation_.Read("BELLHOP.LOG");
  const std::string log = installation_.Read("BELLHOP.LOG");
  for (const char* secret : {"hunter2", "secret", "user"}) {
    EXPECT_EQ(err.find(secret), std::string::npos) << secret;
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  }
  EXPECT_EQ(Count(door_->CallerText(), "notified"), 0u);
}

TEST_F(AlertsTest, CooldownHoldsAcrossTwoRuns) {
  const std::string recorder = Script("record.sh", kRecorder);
  const std::string run_dir = installation_.Path("run").string();
  const std::map<std::string, std::string> env = {{"PORTICO_ALERT_COMMAND", recorder},
                                                  {"PORTICO_RUN_DIR", run_dir}};
  Start(env);
  PageAndAbort();
  EXPECT_TRUE(fs::exists(installation_.Path("alert-page.env")));
  EXPECT_TRUE(fs::exists(run_dir + "/alert-node-2"));
  EXPECT_EQ(fs::status(run_dir).permissions() & fs::perms::all, fs::perms::owner_all);
  fs::remove(installation_.Path("alert-page.env"));
  fs::remove(installation_.Path("alert-aborted.env"));

  // Paged again at once: the page rings, but raises no alert at all.
  Start(env);
  PageAndAbort(false);
  EXPECT_FALSE(fs::exists(installation_.Path("alert-page.env")));
  EXPECT_FALSE(fs::exists(installation_.Path("alert-aborted.env")));
  EXPECT_EQ(Count(door_->CallerText(), "notified"), 0u);
  EXPECT_EQ(door_->Stderr(), "");
}

// Nodes of one board, each on its own DORINFOn.DEF (or PORTICO_NODE), in
// one run directory within the cool-down: each names its own node, on its
// console socket and in its alert, and holds back only its own next page.
TEST(AlertsNodeTest, EachNodeAlertsUnderItsOwnNumberAndCooldown) {
  Installation installation("dorinfo");
  installation.Write("record.sh", kRecorder);
  chmod(installation.Path("record.sh").c_str(), 0755);
  const std::string config = installation.Read("REMOTE.CFG");
  for (const char* node : {"2", "3"}) {
    const std::string drop = std::string("RA/NODE") + node + "/DORINFO" + node + ".DEF";
    fs::create_directories(installation.Path(drop).parent_path());
    installation.Write(drop, installation.Read("RA/NODE2/DORINFO1.DEF"));
    installation.Write(std::string("NODE") + node + ".CFG", "C:\\RA\\NODE" + std::string(node) +
                                                                "\\DORINFO" + node + ".DEF" +
                                                                config.substr(config.find("\r\n")));
  }
  const struct {
    const char* config;
    const char* portico_node;  // nullptr: unset
    const char* node;          // the node named; nullptr: no alert (cool-down)
  } runs[] = {
      {"NODE2.CFG", nullptr, "2"},
      {"NODE3.CFG", nullptr, "3"},
      {"NODE3.CFG", "4", "4"},
      {"NODE2.CFG", nullptr, nullptr},  // node 2's own cool-down holds
  };
  const std::string run_dir = installation.Path("run").string();
  for (const auto& run : runs) {
    SCOPED_TRACE(std::string(run.config) +
                 " PORTICO_NODE=" + (run.portico_node ? run.portico_node : "unset"));
    fs::remove(installation.Path("alert-page.env"));
    DoorProcess::Options options;
    options.config = run.config;
    options.keywords = {"RBBS"};
    options.env = {{"PORTICO_ALERT_COMMAND", installation.Path("record.sh").string()},
                   {"PORTICO_CONSOLE", "socket"}};
    if (run.portico_node) options.env["PORTICO_NODE"] = run.portico_node;
    DoorProcess door(installation, options);
    ASSERT_TRUE(door.WaitForCaller("Do you wish to page Lionel? "))
        << door.CallerText() << door.Stderr();
    if (run.node) {
      bool named = false;
      for (const auto& entry : fs::directory_iterator(run_dir))
        named |=
            entry.path().filename().string().rfind(std::string("node") + run.node + "-", 0) == 0;
      EXPECT_TRUE(named) << "no console socket of node " << run.node;
    }
    door.Send("y\r");
    ASSERT_TRUE(door.WaitForCaller("What is your reason for paging Lionel? "));
    door.Send("the printer is on fire\r");
    // Without an alert the caller gives up after a few rings.
    ASSERT_TRUE(run.node ? door.WaitForCaller("The sysop has been notified.")
                         : door.WaitForCallerScreen("(Press SPACE to abort) ...."))
        << door.CallerText();
    door.Send(" ");
    ASSERT_TRUE(door.WaitExit(15000).has_value()) << door.CallerText();
    EXPECT_EQ(door.Stderr(), "");
    if (run.node) {
      EXPECT_EQ(ParseEnv(installation.Read("alert-page.env"))["PORTICO_NODE"], run.node);
      EXPECT_TRUE(fs::exists(run_dir + "/alert-node-" + run.node));
    } else {
      EXPECT_FALSE(fs::exists(installation.Path("alert-page.env")));
    }
  }
  EXPECT_FALSE(fs::exists(run_dir + "/alert-node-1"));
}

// Thirty seconds of real time, the rings' own.
TEST_F(AlertsTest, HangingCommandAndSilentServerLeaveTheThirtyRingsOnTime) {
  HttpStandIn server([](const HttpStandIn::Request& r) {
    return r.body.find("\"event\":\"page\"") != std::string::npos ? 0 : 200;
  });
  const std::string hang = Script("hang.sh",
                                  "#!/bin/sh\n"
                                  "[ \"$PORTICO_EVENT\" = page ] || exit 0\n"
                                  "sleep 60 &\n"
                                  "echo $! >> \"$(dirname \"$0\")/sleepers\"\n"
                                  "wait\n");
  Start({{"PORTICO_ALERT_COMMAND", hang}, {"PORTICO_ALERT_URL", "json:" + server.Url("/hook")}});
  AskForPage("the printer is on fire");
  ASSERT_TRUE(door_->WaitForCaller("(Press SPACE to abort) ."));
  // Each ring's dot as it comes.
  std::vector<std::chrono::steady_clock::time_point> dots;
  const auto count_dots = [&] {
    const std::string& bytes = door_->caller_bytes();
    const size_t line = bytes.find("(Press SPACE to abort) ");
    const size_t end = bytes.find("\r\n", line);
    const size_t seen = Count(bytes.substr(line, end == std::string::npos ? end : end - line), ".");
    while (dots.size() < seen)
      dots.push_back(std::chrono::steady_clock::now());
    return end != std::string::npos;
  };
  ASSERT_TRUE(door_->WaitUntil(count_dots, 60000));
  ExpectEnd(8000);
  ASSERT_EQ(dots.size(), 31u);  // the paging line's own, then thirty rings
  // An alert that held the rings would hold one of them for its whole 10 s
  // limit, and the thirty for 10 s more. The bounds sit well between that
  // and a machine loaded by other tests, where a ring can come 2 s late.
  for (size_t i = 2; i < dots.size(); ++i) {
    const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(dots[i] - dots[i - 1]);
    EXPECT_LT(gap.count(), 5000) << "ring " << i;
  }
  const auto rings = std::chrono::duration_cast<std::chrono::milliseconds>(dots.back() - dots[1]);
  EXPECT_LT(rings.count(), 36000);

  EXPECT_EQ(door_->Stderr(),
            "bellhop: Page alert to hang.sh failed: timed out after 10 s\n"
            "bellhop: Page alert to 127.0.0.1 failed: timed out after 10 s\n")
      << door_->Stderr();
  EXPECT_EQ(LogLinesWith("Page alert to hang.sh failed: timed out after 10 s").size(), 1u);
  EXPECT_EQ(LogLinesWith("Page alert to 127.0.0.1 failed: timed out after 10 s").size(), 1u);
  // Tried twice each; the unanswered page's alert went out as usual.
  EXPECT_EQ(Of(server.Requests(), "\"event\":\"page\"").size(), 2u);
  EXPECT_EQ(Of(server.Requests(), "\"event\":\"unanswered\"").size(), 1u);
  // What the command left behind went with it.
  const std::vector<std::string> sleepers = Lines(installation_.Read("sleepers"));
  EXPECT_EQ(sleepers.size(), 2u);
  for (const std::string& pid : sleepers) {
    const std::string stat = ReadFile("/proc/" + pid + "/stat");
    EXPECT_TRUE(stat.empty() || stat.find(") Z ") != std::string::npos) << stat;
  }
}

// The recipes of the sysop's guide for e-mail and the desktop, each with a
// stand-in for the program it calls, first on PATH.
TEST_F(AlertsTest, MailAndDesktopRecipesWithStandIns) {
  const std::string bin = installation_.Path("bin").string();
  fs::create_directories(bin);
  Script("bin/sendmail",
         "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/../sendmail.args\"\n"
         "cat > \"$(dirname \"$0\")/../mail.txt\"\n");
  Script("bin/notify-send",
         "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$(dirname \"$0\")/../notify.args\"\n");
  const std::string recipes = std::string(PORTICO_EXAMPLES) + "/alerts/";
  const std::string path = bin + ":/usr/bin:/bin";

  Start({{"PORTICO_ALERT_COMMAND", recipes + "page-by-mail gideon@example.org"}, {"PATH", path}});
  PageAndAbort();
  EXPECT_EQ(installation_.Read("sendmail.args"), "-oi\n-t\n");
  const std::string mail = installation_.Read("mail.txt");
  EXPECT_NE(mail.find("To: gideon@example.org\n"), std::string::npos) << mail;
  EXPECT_NE(mail.find("Subject: Bellhop: sysop paged on node 2\n"), std::string::npos) << mail;
  EXPECT_NE(mail.find("\nNode 2: Marisol Duvane is paging the sysop: the printer is on fire\n"),
            std::string::npos)
      << mail;
  EXPECT_NE(mail.find("Reason:       the printer is on fire\n"), std::string::npos) << mail;

  Start({{"PORTICO_ALERT_COMMAND", recipes + "page-desktop"},
         {"PATH", path},
         {"PORTICO_ALERT_COOLDOWN", "0"}});
  PageAndAbort();
  EXPECT_EQ(installation_.Read("notify.args"),
            "--urgency=critical\n--app-name=Bellhop\nPage on node 2\n"
            "Node 2: Marisol Duvane is paging the sysop: the printer is on fire\n"
            "--app-name=Bellhop\nNode 2\nNode 2: Marisol Duvane gave up paging the sysop\n");
  EXPECT_EQ(door_->Stderr(), "");
}

// CALLINFO.BBS holds no page bell: with the bell left to `auto`, configured
// alerts are somebody who hears the page, so it rings, and goes out.
TEST(AlertsBellTest, ConfiguredAlertsRingTheAutoPageBell) {
  for (const bool alerts : {true, false}) {
    SCOPED_TRACE(alerts ? "alerts" : "no alerts");
    Installation installation("callinfo");
    installation.Write("record.sh", kRecorder);
    chmod(installation.Path("record.sh").c_str(), 0755);
    DoorProcess::Options options;
    options.env["PORTICO_RUN_DIR"] = installation.Path("run").string();
    if (alerts) options.env["PORTICO_ALERT_COMMAND"] = installation.Path("record.sh").string();
    DoorProcess door(installation, options);
    ASSERT_TRUE(door.WaitForCaller("Do you wish to page ")) << door.CallerText();
    door.Send("y\r");
    ASSERT_TRUE(door.WaitForCaller("What is your reason for paging "));
    door.Send("hello\r");
    if (alerts) {
      ASSERT_TRUE(door.WaitForCaller("The sysop has been notified.")) << door.CallerText();
      door.Send(" ");
    }
    ASSERT_TRUE(door.WaitExit(15000).has_value()) << door.CallerText();
    EXPECT_EQ(door.CallerText().find("Paging Sysop") != std::string::npos, alerts)
        << door.CallerText();
    EXPECT_EQ(fs::exists(installation.Path("alert-page.env")), alerts);
  }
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
      // The node names the alerts and their cool-down, so it is checked first.
      {"PORTICO_NODE", "2b", "PORTICO_NODE: bad value \"2b\": use a node number"},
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
