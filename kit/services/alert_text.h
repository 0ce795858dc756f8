// What a page alert says, in each form it goes out in: the environment and
// arguments of the command hook, and the body and headers of each kind of
// push. Pure functions of AlertFacts.
//
// Caller-given text (name, reason) arrives here as typed, in CP437. Every
// text field is made safe once, by SafeText: control bytes (below 32, and
// 127) become "?", the rest turns into UTF-8, and it is cut at
// kMaxFieldBytes. The command gets caller text only in its environment,
// never in its arguments; a push gets it in its body only, never in a
// header, escaped for JSON, and for Slack with &, < and > escaped as Slack
// asks; Discord is told to ping nobody, whatever the text mentions.
#ifndef PORTICO_KIT_SERVICES_ALERT_TEXT_H_
#define PORTICO_KIT_SERVICES_ALERT_TEXT_H_

#include <string>
#include <string_view>
#include <vector>

#include "kit/services/alert_settings.h"
#include "kit/services/sysop_events.h"
#include "platform/side_jobs.h"

namespace kit {

// A field is cut at this many bytes of CP437 text.
inline constexpr size_t kMaxFieldBytes = 200;

// CP437 text made safe for the alerts, as UTF-8.
std::string SafeText(std::string_view cp437);

// Everything an alert tells, already safe (UTF-8, no control bytes).
struct AlertFacts {
  SysopEvent event = SysopEvent::kPageStarted;
  int node = 1;
  std::string caller;
  std::string reason;
  std::string sysop;
  std::string bbs_kind;
  std::string program;
  std::string time;  // ISO 8601, local: "2024-03-05T21:07:09"
  int minutes_left = 0;
};

// The one line a phone shows: "Node 2: Fred Smith is paging the sysop:
// printer jam".
std::string AlertLine(const AlertFacts& facts);

// The command's environment: PORTICO_EVENT, PORTICO_NODE, PORTICO_CALLER,
// PORTICO_REASON, PORTICO_SYSOP, PORTICO_BBS_KIND, PORTICO_PROGRAM,
// PORTICO_TIME, PORTICO_MINUTES_LEFT, PORTICO_MESSAGE (the line), after
// `base` (the few host variables passed on, "NAME=value").
std::vector<std::string> AlertEnvironment(const AlertFacts& facts,
                                          const std::vector<std::string>& base);

// The command's job: its words, then the event's name.
platform::ProgramJob AlertCommand(const AlertSettings& settings, const AlertFacts& facts,
                                  const std::vector<std::string>& base_environment);

// The POST for a push target.
platform::PostJob AlertPost(const PushTarget& target, const AlertFacts& facts,
                            const std::string& ca_file);

// A JSON string literal, quotes included.
std::string JsonString(std::string_view utf8);

}  // namespace kit

#endif  // PORTICO_KIT_SERVICES_ALERT_TEXT_H_
