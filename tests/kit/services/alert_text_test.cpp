// What each form of an alert says, and that caller text stays text in all
// of them.
#include "kit/services/alert_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kit {
namespace {

// The default reason mixes characters that the formats treat differently: quotes and a backslash
// for JSON, angle brackets and an ampersand for Slack, and a mention for Discord.
AlertFacts Page(const std::string& reason = "printer \"jam\" \\ <@everyone> & co") {
  AlertFacts facts;
  facts.event = SysopEvent::kPageStarted;
  facts.node = 2;
  facts.caller = "Marisol Duvane";
  facts.reason = reason;
  facts.sysop = "Gideon Marsh";
  facts.bbs_kind = "PCB14";
  facts.program = "Bellhop";
  facts.time = "2024-03-05T21:07:09";
  facts.minutes_left = 45;
  return facts;
}

// Name and value have to match as one whole string, so a header with another value does not count.
bool HasHeader(const platform::PostJob& post, const std::string& header) {
  for (const std::string& h : post.headers) {
    if (h == header) return true;
  }
  return false;
}

TEST(AlertTextTest, SafeTextTurnsControlsIntoQuestionMarksAndCp437IntoUtf8) {
  // Each control byte becomes one question mark, so the printable rest of an escape sequence stays
  // readable. The literal is split because the b would otherwise be read as part of the hex escape
  // before it.
  EXPECT_EQ(SafeText("a\x1b[2J\r\n\t\x7f"
                     "b"),
            "a?[2J????b");
  // One CP437 byte grows to two or three bytes in UTF-8: 0x8E becomes C3 84 and 0xDB becomes E2 96
  // 88.
  EXPECT_EQ(SafeText("\x8e\x81\xe1\xdb"), "\xc3\x84\xc3\xbc\xc3\x9f\xe2\x96\x88");  // Ä ü ß █
  // The limit on a field counts bytes of the result.
  EXPECT_EQ(SafeText(std::string(500, 'x')).size(), kMaxFieldBytes);
  // The length is passed because a string built from the bare literal would end at the zero byte.
  EXPECT_EQ(SafeText(std::string("a\0b", 3)), "a?b");
}

TEST(AlertTextTest, OneLinePerEvent) {
  AlertFacts facts = Page("the printer");
  EXPECT_EQ(AlertLine(facts), "Node 2: Marisol Duvane is paging the sysop: the printer");
  // Without a reason the colon before it goes too.
  facts.reason.clear();
  EXPECT_EQ(AlertLine(facts), "Node 2: Marisol Duvane is paging the sysop");
  const struct {
    SysopEvent event;
    const char* line;
  } cases[] = {
      {SysopEvent::kAnswered, "Node 2: the sysop answered the page of Marisol Duvane"},
      {SysopEvent::kUnanswered, "Node 2: the page of Marisol Duvane was not answered"},
      {SysopEvent::kAborted, "Node 2: Marisol Duvane gave up paging the sysop"},
      {SysopEvent::kChatEnded, "Node 2: the chat with Marisol Duvane has ended"},
  };
  for (const auto& c : cases) {
    facts.event = c.event;
    EXPECT_EQ(AlertLine(facts), c.line);
  }
}

TEST(AlertTextTest, CommandGetsTheEventLastAndTheFactsInItsEnvironment) {
  AlertSettings settings;
  settings.program = "/usr/bin/notify-page";
  settings.arguments = {"notify-page", "--urgent"};
  // The reason travels as one environment value and is not among the arguments, so its semicolon
  // and blanks split nothing. The entries handed in come first, and the complete alert line is
  // added as the last one.
  const platform::ProgramJob job = AlertCommand(settings, Page("a; rm -rf /"), {"PATH=/usr/bin"});
  EXPECT_EQ(job.path, "/usr/bin/notify-page");
  EXPECT_EQ(job.args, (std::vector<std::string>{"notify-page", "--urgent", "page"}));
  EXPECT_EQ(
      job.env,
      (std::vector<std::string>{
          "PATH=/usr/bin", "PORTICO_EVENT=page", "PORTICO_NODE=2", "PORTICO_CALLER=Marisol Duvane",
          "PORTICO_REASON=a; rm -rf /", "PORTICO_SYSOP=Gideon Marsh", "PORTICO_BBS_KIND=PCB14",
          "PORTICO_PROGRAM=Bellhop", "PORTICO_TIME=2024-03-05T21:07:09", "PORTICO_MINUTES_LEFT=45",
          "PORTICO_MESSAGE=Node 2: Marisol Duvane is paging the sysop: a; rm -rf /"}));
}

TEST(AlertTextTest, EachPushKind) {
  const AlertFacts facts = Page();
  // The alert line as it stands inside a JSON string: quotes and backslashes are escaped, while
  // angle brackets and the ampersand are left alone. The Discord and JSON bodies both contain it.
  const std::string line =
      "Node 2: Marisol Duvane is paging the sysop: printer \\\"jam\\\" \\\\ <@everyone> & co";

  // For ntfy the body is the plain line without escapes; title, priority and tag travel as
  // headers.
  const platform::PostJob ntfy =
      AlertPost({PushKind::kNtfy, "https://ntfy.sh/t", "ntfy.sh"}, facts, "");
  EXPECT_EQ(ntfy.url, "https://ntfy.sh/t");
  EXPECT_EQ(ntfy.body,
            "Node 2: Marisol Duvane is paging the sysop: printer \"jam\" \\ <@everyone> & co");
  EXPECT_TRUE(HasHeader(ntfy, "Title: Bellhop: Sysop paged on node 2"));
  EXPECT_TRUE(HasHeader(ntfy, "Priority: high"));
  EXPECT_TRUE(HasHeader(ntfy, "Tags: bell"));
  EXPECT_TRUE(HasHeader(ntfy, "Content-Type: text/plain; charset=utf-8"));

  const platform::PostJob discord =
      AlertPost({PushKind::kDiscord, "https://d/x", "d"}, facts, "/ca");
  // The mention stays in the text, but the empty parse list tells Discord to notify nobody for it.
  EXPECT_EQ(discord.body, "{\"content\":\"" + line + "\",\"allowed_mentions\":{\"parse\":[]}}");
  EXPECT_TRUE(HasHeader(discord, "Content-Type: application/json"));
  EXPECT_EQ(discord.ca_file, "/ca");

  // Slack reads angle brackets as links and mentions, so these and the ampersand become entities,
  // in addition to the JSON escapes.
  const platform::PostJob slack = AlertPost({PushKind::kSlack, "https://s/x", "s"}, facts, "");
  EXPECT_EQ(slack.body,
            "{\"text\":\"Node 2: Marisol Duvane is paging the sysop: printer \\\"jam\\\" \\\\ "
            "&lt;@everyone&gt; &amp; co\"}");

  // Node and minutes are written as numbers without quotes, and the other values as strings.
  const platform::PostJob json = AlertPost({PushKind::kJson, "https://j/x", "j"}, facts, "");
  EXPECT_EQ(json.body,
            "{\"event\":\"page\",\"node\":2,\"caller\":\"Marisol Duvane\",\"reason\":\"printer "
            "\\\"jam\\\" \\\\ <@everyone> & co\",\"sysop\":\"Gideon Marsh\",\"bbs_kind\":\"PCB14\","
            "\"program\":\"Bellhop\",\"time\":\"2024-03-05T21:07:09\",\"minutes_left\":45,"
            "\"message\":\"" +
                line + "\"}");

  // Only the event differs from the page above, so the lower priority and the new title follow
  // from it alone.
  AlertFacts answered = facts;
  answered.event = SysopEvent::kAnswered;
  const platform::PostJob later =
      AlertPost({PushKind::kNtfy, "https://ntfy.sh/t", "ntfy.sh"}, answered, "");
  EXPECT_TRUE(HasHeader(later, "Priority: default"));
  EXPECT_TRUE(HasHeader(later, "Title: Bellhop: Page answered on node 2"));
}

TEST(AlertTextTest, JsonStringEscapesWhatJsonMust) {
  EXPECT_EQ(JsonString("a\"b\\c\x01\x7f\xc3\x84"), "\"a\\\"b\\\\c\\u0001\\u007f\xc3\x84\"");
}

}  // namespace
}  // namespace kit
