/*
 * Runs literal command texts through ParsePageCommand and literal values through the JSON
 * builders, and compares each result with an exact expected value. The commands share one table
 * and one loop, where a row says whether its text parses and into what. The JSON tests compare
 * whole strings, so the order of the keys and the absence of spaces are fixed along with the
 * content.
 */
#include "web/browser_messages.h"

#include <gtest/gtest.h>

namespace web {
namespace {

using Kind = PageCommand::Kind;

TEST(WebPageCommands, TheFourCommandsAndNothingElse) {
  // In a refused row the kind, pid and keys are fillers that the loop never compares. One space
  // ends the pid and the rest is keys: two spaces after `keys 7` give the key " ", a single one
  // gives no key and is refused.
  const struct {
    const char* text;
    bool ok;
    Kind kind;
    int pid;
    const char* keys;
  } cases[] = {
      {"view 42", true, Kind::kView, 42, ""},
      {"leave", true, Kind::kLeave, 0, ""},
      {"answer 7", true, Kind::kAnswer, 7, ""},
      {"keys 7 hello", true, Kind::kKeys, 7, "hello"},
      {"keys 7  ", true, Kind::kKeys, 7, " "},
      {"keys 7 \x1b[21~", true, Kind::kKeys, 7, "\x1b[21~"},
      {"keys 7 ", false, Kind::kKeys, 0, ""},  // no key
      {"keys 7", false, Kind::kKeys, 0, ""},
      {"keys 7x", false, Kind::kKeys, 0, ""},
      {"view", false, Kind::kView, 0, ""},
      {"view 0", false, Kind::kView, 0, ""},
      {"view -3", false, Kind::kView, 0, ""},
      {"view 42 ", false, Kind::kView, 0, ""},
      {"view 99999999999999", false, Kind::kView, 0, ""},
      {"answer 7 now", false, Kind::kAnswer, 0, ""},
      {"leave now", false, Kind::kLeave, 0, ""},
      {"VIEW 42", false, Kind::kView, 0, ""},
      {"", false, Kind::kView, 0, ""},
  };
  for (const auto& c : cases) {
    const auto got = ParsePageCommand(c.text);
    // A mismatch ends the test here, so the fields below are read only from a text that was
    // expected to parse.
    ASSERT_EQ(got.has_value(), c.ok) << c.text;
    if (!got) continue;
    EXPECT_EQ(got->kind, c.kind) << c.text;
    EXPECT_EQ(got->pid, c.pid) << c.text;
    EXPECT_EQ(got->keys, c.keys) << c.text;
  }
}

TEST(WebJson, StringsAreEscapedAndAlwaysValidUtf8) {
  const struct {
    std::string text;
    const char* json;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\x1b[0m\n\x7f", "\"\\u001b[0m\\u000a\\u007f\""},
      {"\xe2\x99\xa5 \xc3\xa9", "\"\xe2\x99\xa5 \xc3\xa9\""},
      {"\xff\xc3", "\"\\ufffd\\ufffd\""},
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},  // a surrogate
      {"\xc0\xaf", "\"\\ufffd\\ufffd\""},             // overlong
      {std::string("a\0b", 3), "\"a\\u0000b\""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(JsonString(c.text), c.json) << c.text;
}

TEST(WebJson, Messages) {
  EXPECT_EQ(HelloMessage(true), R"({"type":"hello","readOnly":true})");
  EXPECT_EQ(GoneMessage(12), R"({"type":"gone","pid":12})");
  EXPECT_EQ(ScreenMessage(12, true, "\x1b[H"),
            R"({"type":"screen","pid":12,"full":true,"data":"\u001b[H"})");
  DoorEntry door{12, 3, "BELLHOP", "Ann \"A\" Lee", "PCBoard", "ringing", "help", 42, 2, 1};
  EXPECT_EQ(NodesMessage({door}),
            R"({"type":"nodes","nodes":[{"pid":12,"node":3,"program":"BELLHOP",)"
            R"("caller":"Ann \"A\" Lee","bbs":"PCBoard","state":"ringing","reason":"help",)"
            R"("minutesLeft":42,"rings":2,"viewers":1}]})");
  // With no doors the array is still there, empty.
  EXPECT_EQ(NodesMessage({}), R"({"type":"nodes","nodes":[]})");
}

}  // namespace
}  // namespace web
