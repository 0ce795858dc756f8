// Who may use the web console: tokens, sessions and failed-login limits.
//
// The sysop holds a token (and may hand out a second, read-only one). A
// browser trades the token once for a session: a random id in an HttpOnly,
// SameSite=Strict cookie, kept here with its role. Tokens and session ids
// are compared in constant time and never leave this module except as the
// cookie value sent to the browser that logged in. Every table is bounded.
// Nothing here reads a clock: times (milliseconds on a monotonic clock) are
// passed in.
#ifndef PORTICO_WEB_ACCESS_H_
#define PORTICO_WEB_ACCESS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace web {

// Tokens shorter than this are refused at start: a guessable token is a
// built-in password.
inline constexpr size_t kMinTokenLength = 16;

// `bytes` bytes from the kernel's CSPRNG (getrandom), as lower-case hex.
// Throws std::system_error when the kernel gives none.
std::string RandomHex(size_t bytes);

// Equal texts, in time that depends only on the length of `expected`.
bool SameSecret(std::string_view given, std::string_view expected);

enum class Role { kNone, kReadOnly, kFull };

// The tokens a server accepts. `read_only` is empty when none was given.
struct Tokens {
  std::string full;
  std::string read_only;
  // What a token grants; kNone for anything else, the empty text included.
  Role Check(std::string_view given) const;
};

// Why a token from the environment cannot be used, naming the variable;
// empty when it can. `other` is the other token, which must differ.
std::string TokenProblem(std::string_view variable, std::string_view token,
                         std::string_view other = {});

// Sessions of logged-in browsers. A session ends after `kIdleLimit` without
// use, when logged out, or when `kCapacity` newer ones push it out.
class Sessions {
 public:
  static constexpr size_t kCapacity = 64;
  static constexpr int64_t kIdleLimit = 24LL * 3600 * 1000;

  // A new session and its id (64 hex digits).
  std::string Open(Role role, int64_t now);
  // The role of the session with this id, kNone when there is none; a use
  // keeps the session alive.
  Role Find(std::string_view id, int64_t now);
  void Close(std::string_view id);
  size_t size() const { return sessions_.size(); }

 private:
  struct Session {
    std::string id;
    Role role;
    int64_t last_use;
  };
  // Every id is compared, so the time taken says nothing of which matched.
  std::vector<Session>::iterator Lookup(std::string_view id);
  std::vector<Session> sessions_;
};

// Failed logins per peer address. After `kFreeFailures` failures in a row an
// address must wait before its next try, twice as long after each further
// failure, at most `kMaxDelay`; a success forgets the address. The table
// holds `kCapacity` addresses; past that the longest idle one is forgotten.
class LoginLimiter {
 public:
  static constexpr int kFreeFailures = 5;
  static constexpr int64_t kFirstDelay = 1000;
  static constexpr int64_t kMaxDelay = 60 * 1000;
  static constexpr size_t kCapacity = 4096;

  // Milliseconds the address must still wait before a try is looked at; 0
  // when it may try now.
  int64_t WaitFor(std::string_view address, int64_t now) const;
  void Failed(std::string_view address, int64_t now);
  void Succeeded(std::string_view address);
  size_t size() const { return peers_.size(); }

 private:
  struct Peer {
    std::string address;
    int failures;
    int64_t last_failure;
    int64_t allowed_at;
  };
  std::vector<Peer> peers_;
};

// The value of cookie `name` in a Cookie header ("a=1; b=2"), if present.
std::optional<std::string> CookieValue(std::string_view header, std::string_view name);

// The decoded value of `name` in a URL query or a form body
// ("a=1&b=x%20y", '+' for space), if present. Bad %-escapes are kept as
// they are.
std::optional<std::string> FormValue(std::string_view encoded, std::string_view name);

// The query of a request target ("/path?query" gives "query").
std::string_view QueryOf(std::string_view target);
// The path of a request target, without its query.
std::string_view PathOf(std::string_view target);

// Whether a browser's Origin header names this server: the scheme and the
// Host header the browser sent ("http://" or "https://" + host), or one of
// `extra` (origins a reverse proxy is reached by, such as
// "https://bbs.example.org"). No Origin, or "null", is refused.
bool OriginAllowed(std::string_view origin, std::string_view host,
                   const std::vector<std::string>& extra);

}  // namespace web

#endif  // PORTICO_WEB_ACCESS_H_
