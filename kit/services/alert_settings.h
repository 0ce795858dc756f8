// What the sysop asks the page alerts to do, from the environment:
//
//   PORTICO_ALERT_COMMAND   a program (an absolute path or a name on PATH)
//                           and its arguments, separated by blanks; no
//                           quoting and never a shell
//   PORTICO_ALERT_URL       KIND:URL entries separated by blanks, KIND one of
//                           ntfy, discord, slack, json; http:// or https://
//   PORTICO_ALERT_COOLDOWN  seconds between two page alerts of one node,
//                           0 to 86400, default 60
//   PORTICO_ALERT_CA_FILE   certificates (PEM) to trust for https instead of
//                           the system's
//
// An unset or empty variable is no setting. A malformed one is an error
// whose message names the variable and never repeats a URL (a URL may hold
// a token): only its kind and host.
#ifndef PORTICO_KIT_SERVICES_ALERT_SETTINGS_H_
#define PORTICO_KIT_SERVICES_ALERT_SETTINGS_H_

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kit {

enum class PushKind { kNtfy, kDiscord, kSlack, kJson };

struct PushTarget {
  PushKind kind = PushKind::kNtfy;
  std::string url;   // as given; never shown
  std::string host;  // what messages show of it
};

inline constexpr int kDefaultAlertCooldown = 60;
inline constexpr int kMaxAlertCooldown = 86400;

struct AlertSettings {
  std::string program;                 // absolute path; empty: no command
  std::vector<std::string> arguments;  // the words as given, program first
  std::vector<PushTarget> pushes;
  int cooldown_seconds = kDefaultAlertCooldown;
  std::string ca_file;

  bool Any() const { return !program.empty() || !pushes.empty(); }
};

// The variables' values; nullptr for one that is not set.
struct AlertVariables {
  const char* command = nullptr;
  const char* url = nullptr;
  const char* cooldown = nullptr;
  const char* ca_file = nullptr;
};

// Finds a program: its absolute path, or empty when there is none to run.
using FindProgramFn = std::function<std::string(const std::string& name)>;

// The settings, or nothing with `error` set to the message.
std::optional<AlertSettings> ParseAlertSettings(const AlertVariables& variables,
                                                const FindProgramFn& find_program,
                                                std::string& error);

// The lower-case name of a push kind ("ntfy", ...).
const char* PushKindName(PushKind kind);

// The host of an http or https URL, without user, password or port; empty
// when the URL has none.
std::string UrlHost(const std::string& url);

}  // namespace kit

#endif  // PORTICO_KIT_SERVICES_ALERT_SETTINGS_H_
