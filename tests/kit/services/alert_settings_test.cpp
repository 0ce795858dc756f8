// The alert variables: what each accepts and the message for what it does
// not, which names the variable and never repeats a URL.
#include "kit/services/alert_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "kit/services/alert_cooldown.h"
#include "tests/support/dos_files.h"

namespace kit {
namespace {

// Takes the place of the program search, so the results do not depend on what is installed: it
// knows one bare name and one absolute path, and an empty result means not found.
std::string Find(const std::string& name) {
  if (name == "notify-page") return "/usr/local/bin/notify-page";
  if (name == "/opt/bin/page") return name;
  return {};
}

TEST(AlertSettingsTest, WellFormedVariables) {
  std::string error;
  AlertVariables v;
  // Blanks and tabs separate the words, and those at the ends add no empty ones, so three
  // arguments come out.
  v.command = "  notify-page --to\tgideon  ";
  // Entries are split at blanks, two in a row counting as one, and the kind is accepted in
  // capitals too.
  v.url =
      "ntfy:https://ntfy.sh/harbor  DISCORD:https://user:pw@Discord.com:443/api/webhooks/1/tok "
      "slack:http://[::1]:8080/hook json:https://example.org/?token=x";
  v.cooldown = "300";
  v.ca_file = "/etc/portico/ca.pem";
  const std::optional<AlertSettings> s = ParseAlertSettings(v, Find, error);
  ASSERT_TRUE(s) << error;
  EXPECT_EQ(s->program, "/usr/local/bin/notify-page");
  // The first argument stays the name as typed; only the program field holds the path that was
  // found.
  EXPECT_EQ(s->arguments, (std::vector<std::string>{"notify-page", "--to", "gideon"}));
  // Stops the test before the indexing below could run past a shorter list.
  ASSERT_EQ(s->pushes.size(), 4u);
  EXPECT_EQ(s->pushes[0].kind, PushKind::kNtfy);
  EXPECT_EQ(s->pushes[0].host, "ntfy.sh");
  EXPECT_EQ(s->pushes[1].kind, PushKind::kDiscord);
  // The host is taken out without user, password and port and in lower case, while the URL is kept
  // exactly as given.
  EXPECT_EQ(s->pushes[1].host, "discord.com");
  EXPECT_EQ(s->pushes[1].url, "https://user:pw@Discord.com:443/api/webhooks/1/tok");
  // The colons inside the brackets belong to the IPv6 address; only :8080 after them is cut off as
  // the port.
  EXPECT_EQ(s->pushes[2].host, "[::1]");
  EXPECT_EQ(s->pushes[3].kind, PushKind::kJson);
  EXPECT_EQ(s->pushes[3].host, "example.org");
  EXPECT_EQ(s->cooldown_seconds, 300);
  EXPECT_EQ(s->ca_file, "/etc/portico/ca.pem");
}

// Having no alert is a valid setting and not an error: parsing succeeds with nothing to send, and
// the cool-down takes its default.
TEST(AlertSettingsTest, UnsetOrEmptyIsNoAlert) {
  std::string error;
  AlertVariables v;
  std::optional<AlertSettings> s = ParseAlertSettings(v, Find, error);
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->Any());
  EXPECT_EQ(s->cooldown_seconds, kDefaultAlertCooldown);
  // A command of blanks alone counts as empty.
  v.command = "   ";
  v.url = "";
  v.cooldown = "";
  s = ParseAlertSettings(v, Find, error);
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->Any());
}

TEST(AlertSettingsTest, MalformedVariablesAreNamedAndUrlsNotRepeated) {
  // A null pointer leaves a variable unset. Each row sets just one, so the message can come from
  // that one only.
  const struct {
    const char* command;
    const char* url;
    // A short single word such as 1m is quoted in the message; 60 60, with its blank, and the
    // number of twenty digits are refused without being repeated.
    const char* cooldown;
    const char* ca_file;
    const char* message;
  } cases[] = {
      {"bin/page", nullptr, nullptr, nullptr,
       "PORTICO_ALERT_COMMAND: \"bin/page\" is neither an absolute path nor a name on PATH"},
      {"no-such-thing", nullptr, nullptr, nullptr,
       "PORTICO_ALERT_COMMAND: no program \"no-such-thing\" on PATH"},
      {"/opt/none", nullptr, nullptr, nullptr,
       "PORTICO_ALERT_COMMAND: \"/opt/none\" is not a program that can be run"},
      {"notify-page\x1b[2J", nullptr, nullptr, nullptr,
       "PORTICO_ALERT_COMMAND: holds a control character"},
      {nullptr, "https://ntfy.sh/secret-topic", nullptr, nullptr,
       "PORTICO_ALERT_URL: entry 1 is not KIND:URL with KIND ntfy, discord, slack or json"},
      {nullptr, "ntfy:https://ntfy.sh/a pager:https://x/secret", nullptr, nullptr,
       "PORTICO_ALERT_URL: entry 2 is not KIND:URL with KIND ntfy, discord, slack or json"},
      {nullptr, "slack:ftp://hooks.slack.com/secret", nullptr, nullptr,
       "PORTICO_ALERT_URL: entry 1 (slack): the URL must start with http:// or https://"},
      {nullptr, "json:https:/x/secret", nullptr, nullptr,
       "PORTICO_ALERT_URL: entry 1 (json): the URL must start with http:// or https://"},
      {nullptr, "discord:https://user:secret@/x", nullptr, nullptr,
       "PORTICO_ALERT_URL: entry 1 (discord): the URL names no host"},
      {nullptr, nullptr, "1m", nullptr,
       "PORTICO_ALERT_COOLDOWN: \"1m\" must be a whole number of seconds from 0 to 86400"},
      {nullptr, nullptr, "86401", nullptr,
       "PORTICO_ALERT_COOLDOWN: \"86401\" must be a whole number of seconds from 0 to 86400"},
      {nullptr, nullptr, "-5", nullptr,
       "PORTICO_ALERT_COOLDOWN: \"-5\" must be a whole number of seconds from 0 to 86400"},
      {nullptr, nullptr, "60 60", nullptr,
       "PORTICO_ALERT_COOLDOWN: must be a whole number of seconds from 0 to 86400"},
      {nullptr, nullptr, "99999999999999999999", nullptr,
       "PORTICO_ALERT_COOLDOWN: must be a whole number of seconds from 0 to 86400"},
      {nullptr, nullptr, nullptr, "certs/ca.pem",
       "PORTICO_ALERT_CA_FILE: must be an absolute path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::string error;
    const AlertVariables v{c.command, c.url, c.cooldown, c.ca_file};
    EXPECT_FALSE(ParseAlertSettings(v, Find, error));
    EXPECT_EQ(error, c.message);
    // The URL rows carry this word in a topic, a path or a password, so a message that repeated
    // such a part would be caught.
    EXPECT_EQ(error.find("secret"), std::string::npos);
  }
}

// A stamp is digits with an optional line end. Nothing at all, a sign, a trailing letter or a
// number too large gives no value.
TEST(AlertCooldownTest, StampsAndTheirFile) {
  EXPECT_EQ(ParseAlertStamp("1700000000\n"), 1700000000);
  EXPECT_EQ(ParseAlertStamp("12"), 12);
  EXPECT_FALSE(ParseAlertStamp(""));
  EXPECT_FALSE(ParseAlertStamp("12x"));
  EXPECT_FALSE(ParseAlertStamp("-1"));
  EXPECT_FALSE(ParseAlertStamp("9999999999999999999999"));

  testing_support::TempDir dir;
  // Without a stamp file there is no earlier alert to wait for, so the cool-down counts as over.
  EXPECT_TRUE(AlertCooldownOver(dir.path(), 3, 1000, 60));
  EXPECT_TRUE(RecordPageAlert(dir.path(), 3, 1000));
  EXPECT_EQ(dir.Read("alert-node-3"), "1000\n");
  // The stamp 1000 plus 60 seconds gives 1060: 1059 is still inside, and 1060 itself is already
  // over.
  EXPECT_FALSE(AlertCooldownOver(dir.path(), 3, 1059, 60));
  EXPECT_TRUE(AlertCooldownOver(dir.path(), 3, 1060, 60));
  EXPECT_TRUE(AlertCooldownOver(dir.path(), 4, 1001, 60)) << "per node";
  // A stamp later than the present time is ignored; otherwise alerts would stay silent until the
  // clock had caught up with it.
  EXPECT_TRUE(AlertCooldownOver(dir.path(), 3, 999, 60)) << "the clock was put back";
  EXPECT_TRUE(AlertCooldownOver(dir.path(), 3, 1001, 0)) << "no cool-down";
  // A stamp that cannot be parsed is treated like a missing one, so a damaged file does not hold
  // alerts back.
  dir.Write("alert-node-3", "garbage");
  EXPECT_TRUE(AlertCooldownOver(dir.path(), 3, 1001, 60));
  // A stamp that cannot be written is reported by the return value.
  EXPECT_FALSE(RecordPageAlert(dir.path() + "/missing", 3, 1000));

  platform::WallTime wall;
  wall.year = 1970;
  wall.month = 1;
  wall.day = 2;
  wall.micros_since_midnight = 5 * platform::kMicrosPerSecond;
  // One full day of 86400 seconds plus 5, counted from the start of 1970 on the wall clock itself,
  // with no time zone applied.
  EXPECT_EQ(LocalSeconds(wall), 86405);
  wall.year = 2024;
  wall.month = 3;
  wall.day = 1;
  wall.micros_since_midnight = 0;
  // 19783 days of 86400 seconds. The 29th of February 2024 is among them; leaving it out would
  // give 86400 less.
  EXPECT_EQ(LocalSeconds(wall), 1709251200);
}

}  // namespace
}  // namespace kit
