/*
 * Turns the facts of one sysop event into job descriptions: AlertCommand fills in a program run
 * and AlertPost an HTTP post, and neither starts it. Both take their sentence from AlertLine, so a
 * command and a push tell the same story. Text is expected to have gone through SafeText before it
 * is put in AlertFacts; from there each format adds only its own escaping, JsonString for JSON and
 * SlackEscaped ahead of it for Slack. Nothing here keeps state between calls.
 */
#include "kit/services/alert_text.h"

#include <cstdint>
#include <cstdio>

#include "platform/host/cp437.h"

namespace kit {
namespace {

// The short form for a title: event and node, without the caller, because it ends up in a header.
// The two events that break out of the switch get their plain event name instead of a phrase.
std::string What(const AlertFacts& facts) {
  const std::string node = " on node " + std::to_string(facts.node);
  switch (facts.event) {
    case SysopEvent::kPageStarted:
      return "Sysop paged" + node;
    case SysopEvent::kAnswered:
      return "Page answered" + node;
    case SysopEvent::kUnanswered:
      return "Page not answered" + node;
    case SysopEvent::kAborted:
      return "Page given up" + node;
    case SysopEvent::kChatEnded:
      return "Chat ended" + node;
    case SysopEvent::kRing:
    case SysopEvent::kChatStarted:
      break;
  }
  return std::string(SysopEventName(facts.event)) + node;
}

// The program's name is the door's own, never the caller's text.
std::string Title(const AlertFacts& facts) {
  // A program named BELLHOP gives "BELLHOP: Sysop paged on node 2"; with no name the colon goes
  // too.
  return facts.program.empty() ? What(facts) : facts.program + ": " + What(facts);
}

// ntfy's tags are emoji short codes shown before the title.
const char* NtfyTags(SysopEvent event) {
  switch (event) {
    case SysopEvent::kPageStarted:
      return "bell";
    case SysopEvent::kAnswered:
      return "white_check_mark";
    case SysopEvent::kUnanswered:
      return "zzz";
    case SysopEvent::kAborted:
      return "x";
    default:
      return "speech_balloon";
  }
}

// Works in one pass over the input, so the ampersand that begins each replacement is not itself
// escaped again.
std::string SlackEscaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  return out;
}

// Numbers go in bare, texts through JsonString, which adds the quotes. An empty field is still
// written, as an empty string, so the receiver finds the same keys in each alert.
std::string JsonObject(const AlertFacts& facts) {
  std::string json = "{";
  json += "\"event\":" + JsonString(SysopEventName(facts.event));
  json += ",\"node\":" + std::to_string(facts.node);
  json += ",\"caller\":" + JsonString(facts.caller);
  json += ",\"reason\":" + JsonString(facts.reason);
  json += ",\"sysop\":" + JsonString(facts.sysop);
  json += ",\"bbs_kind\":" + JsonString(facts.bbs_kind);
  json += ",\"program\":" + JsonString(facts.program);
  json += ",\"time\":" + JsonString(facts.time);
  json += ",\"minutes_left\":" + std::to_string(facts.minutes_left);
  json += ",\"message\":" + JsonString(AlertLine(facts));
  json += "}";
  return json;
}

}  // namespace

std::string SafeText(std::string_view cp437) {
  std::string out;
  // The cut counts CP437 bytes, one per character, before the conversion, so it cannot split a
  // UTF-8 sequence. The result may therefore be longer than kMaxFieldBytes.
  for (const char c : cp437.substr(0, kMaxFieldBytes)) {
    // Plain char may be signed; without the cast a byte from 128 up could be negative and pass for
    // a control byte.
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 32 || byte == 127) {
      out += '?';
    } else if (byte < 128) {
      out += c;
    } else {
      out += platform::Cp437ToUtf8(byte);
    }
  }
  return out;
}

std::string AlertLine(const AlertFacts& facts) {
  const std::string node = "Node " + std::to_string(facts.node) + ": ";
  // The conditional yields a temporary string in both cases, and binding it to the reference keeps
  // it alive until the function returns.
  const std::string& who = facts.caller.empty() ? std::string("a caller") : facts.caller;
  switch (facts.event) {
    case SysopEvent::kPageStarted:
      return node + who + " is paging the sysop" +
             (facts.reason.empty() ? "" : ": " + facts.reason);
    case SysopEvent::kAnswered:
      return node + "the sysop answered the page of " + who;
    case SysopEvent::kUnanswered:
      return node + "the page of " + who + " was not answered";
    case SysopEvent::kAborted:
      return node + who + " gave up paging the sysop";
    case SysopEvent::kChatEnded:
      return node + "the chat with " + who + " has ended";
    case SysopEvent::kRing:
    case SysopEvent::kChatStarted:
      break;
  }
  return node + SysopEventName(facts.event);
}

std::vector<std::string> AlertEnvironment(const AlertFacts& facts,
                                          const std::vector<std::string>& base) {
  // An empty field still gets its variable, as in "PORTICO_REASON=", so a script can tell "no
  // reason" from "not an alert".
  std::vector<std::string> env = base;
  env.push_back(std::string("PORTICO_EVENT=") + SysopEventName(facts.event));
  env.push_back("PORTICO_NODE=" + std::to_string(facts.node));
  env.push_back("PORTICO_CALLER=" + facts.caller);
  env.push_back("PORTICO_REASON=" + facts.reason);
  env.push_back("PORTICO_SYSOP=" + facts.sysop);
  env.push_back("PORTICO_BBS_KIND=" + facts.bbs_kind);
  env.push_back("PORTICO_PROGRAM=" + facts.program);
  env.push_back("PORTICO_TIME=" + facts.time);
  env.push_back("PORTICO_MINUTES_LEFT=" + std::to_string(facts.minutes_left));
  env.push_back("PORTICO_MESSAGE=" + AlertLine(facts));
  return env;
}

platform::ProgramJob AlertCommand(const AlertSettings& settings, const AlertFacts& facts,
                                  const std::vector<std::string>& base_environment) {
  platform::ProgramJob job;
  job.path = settings.program;
  job.args = settings.arguments;
  job.args.emplace_back(SysopEventName(facts.event));
  job.env = AlertEnvironment(facts, base_environment);
  return job;
}

platform::PostJob AlertPost(const PushTarget& target, const AlertFacts& facts,
                            const std::string& ca_file) {
  platform::PostJob post;
  post.url = target.url;
  post.ca_file = ca_file;
  const std::string line = AlertLine(facts);
  switch (target.kind) {
    case PushKind::kNtfy:
      // The header values come from the program name, the node and the event only. A line break
      // would end a header early, which is why the program name must arrive with its control bytes
      // already replaced.
      post.headers = {"Content-Type: text/plain; charset=utf-8", "Title: " + Title(facts),
                      std::string("Priority: ") +
                          (facts.event == SysopEvent::kPageStarted ? "high" : "default"),
                      std::string("Tags: ") + NtfyTags(facts.event)};
      post.body = line;
      break;
    case PushKind::kDiscord:
      post.headers = {"Content-Type: application/json"};
      post.body = "{\"content\":" + JsonString(line) + ",\"allowed_mentions\":{\"parse\":[]}}";
      break;
    case PushKind::kSlack:
      post.headers = {"Content-Type: application/json"};
      // Slack's escapes come first and JSON's last, since JsonString also puts the closing quotes
      // around the finished text.
      post.body = "{\"text\":" + JsonString(SlackEscaped(line)) + "}";
      break;
    case PushKind::kJson:
      post.headers = {"Content-Type: application/json"};
      post.body = JsonObject(facts);
      break;
  }
  return post;
}

// Bytes from 128 up are copied unchanged, so UTF-8 input stays UTF-8; whether it is well formed is
// not checked.
std::string JsonString(std::string_view utf8) {
  std::string out = "\"";
  for (const char c : utf8) {
    const auto byte = static_cast<uint8_t>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 32 || byte == 127) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

}  // namespace kit
