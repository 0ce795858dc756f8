#include "web/access.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace web {

std::string RandomHex(size_t bytes) {
  std::string raw(bytes, '\0');
  size_t got = 0;
  while (got < bytes) {
    const ssize_t n = getrandom(raw.data() + got, bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    got += static_cast<size_t>(n);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes * 2);
  for (unsigned char c : raw) {
    hex.push_back(kDigits[c >> 4]);
    hex.push_back(kDigits[c & 15]);
  }
  return hex;
}

bool SameSecret(std::string_view given, std::string_view expected) {
  // Every byte of `expected` is looked at whatever `given` holds; a length
  // difference is folded into the same sum.
  unsigned difference = given.size() == expected.size() ? 0 : 1;
  for (size_t i = 0; i < expected.size(); ++i) {
    const unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    difference |= g ^ static_cast<unsigned char>(expected[i]);
  }
  return difference == 0 && !expected.empty();
}

Role Tokens::Check(std::string_view given) const {
  // Both comparisons always run.
  const bool full_match = SameSecret(given, full);
  const bool read_only_match = SameSecret(given, read_only);
  if (full_match) return Role::kFull;
  if (read_only_match) return Role::kReadOnly;
  return Role::kNone;
}

std::string TokenProblem(std::string_view variable, std::string_view token,
                         std::string_view other) {
  const std::string name(variable);
  if (token.size() < kMinTokenLength)
    return name + " is shorter than " + std::to_string(kMinTokenLength) + " characters";
  for (char c : token) {
    // The token travels in a URL, a form and a terminal line.
    if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 127)
      return name + " holds a space or a character other than printable ASCII";
  }
  if (!other.empty() && token == other) return name + " is the same as the other token";
  return {};
}

std::vector<Sessions::Session>::iterator Sessions::Lookup(std::string_view id) {
  auto found = sessions_.end();
  for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
    if (SameSecret(id, it->id)) found = it;
  }
  return found;
}

std::string Sessions::Open(Role role, int64_t now) {
  std::erase_if(sessions_, [now](const Session& s) { return now - s.last_use >= kIdleLimit; });
  if (sessions_.size() >= kCapacity) {
    auto oldest = std::min_element(
        sessions_.begin(), sessions_.end(),
        [](const Session& a, const Session& b) { return a.last_use < b.last_use; });
    sessions_.erase(oldest);
  }
  std::string id = RandomHex(32);
  sessions_.push_back({id, role, now});
  return id;
}

Role Sessions::Find(std::string_view id, int64_t now) {
  auto it = Lookup(id);
  if (it == sessions_.end()) return Role::kNone;
  if (now - it->last_use >= kIdleLimit) {
    sessions_.erase(it);
    return Role::kNone;
  }
  it->last_use = now;
  return it->role;
}

void Sessions::Close(std::string_view id) {
  auto it = Lookup(id);
  if (it != sessions_.end()) sessions_.erase(it);
}

int64_t LoginLimiter::WaitFor(std::string_view address, int64_t now) const {
  for (const Peer& peer : peers_) {
    if (peer.address == address) return std::max<int64_t>(0, peer.allowed_at - now);
  }
  return 0;
}

void LoginLimiter::Failed(std::string_view address, int64_t now) {
  auto it = std::find_if(peers_.begin(), peers_.end(),
                         [address](const Peer& p) { return p.address == address; });
  if (it == peers_.end()) {
    if (peers_.size() >= kCapacity) {
      auto idle = std::min_element(peers_.begin(), peers_.end(), [](const Peer& a, const Peer& b) {
        return a.last_failure < b.last_failure;
      });
      peers_.erase(idle);
    }
    peers_.push_back({std::string(address), 0, now, now});
    it = peers_.end() - 1;
  }
  ++it->failures;
  it->last_failure = now;
  if (it->failures >= kFreeFailures) {
    const int doublings = std::min(it->failures - kFreeFailures, 16);
    it->allowed_at = now + std::min(kMaxDelay, kFirstDelay << doublings);
  }
}

void LoginLimiter::Succeeded(std::string_view address) {
  std::erase_if(peers_, [address](const Peer& p) { return p.address == address; });
}

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string FormDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out.push_back(' ');
    } else if (s[i] == '%' && i + 2 < s.size() && HexDigit(s[i + 1]) >= 0 &&
               HexDigit(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Calls `each(name, value)` for the parts of `s` split at `separator`, each
// part "name=value" (a part without '=' has an empty value); stops when it
// returns true.
template <typename Each>
void ForEachPair(std::string_view s, char separator, Each each) {
  while (!s.empty()) {
    const size_t end = std::min(s.find(separator), s.size());
    const std::string_view part = s.substr(0, end);
    const size_t eq = part.find('=');
    const std::string_view name = part.substr(0, std::min(eq, part.size()));
    const std::string_view value = eq == std::string_view::npos ? "" : part.substr(eq + 1);
    if (each(name, value)) return;
    s.remove_prefix(std::min(end + 1, s.size()));
  }
}

}  // namespace

std::optional<std::string> CookieValue(std::string_view header, std::string_view name) {
  std::optional<std::string> found;
  ForEachPair(header, ';', [&](std::string_view n, std::string_view v) {
    if (Trim(n) != name) return false;
    v = Trim(v);
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    found = std::string(v);
    return true;
  });
  return found;
}

std::optional<std::string> FormValue(std::string_view encoded, std::string_view name) {
  std::optional<std::string> found;
  ForEachPair(encoded, '&', [&](std::string_view n, std::string_view v) {
    if (FormDecode(n) != name) return false;
    found = FormDecode(v);
    return true;
  });
  return found;
}

std::string_view QueryOf(std::string_view target) {
  const size_t q = target.find('?');
  return q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
}

std::string_view PathOf(std::string_view target) {
  return target.substr(0, std::min(target.find('?'), target.size()));
}

bool OriginAllowed(std::string_view origin, std::string_view host,
                   const std::vector<std::string>& extra) {
  if (origin.empty() || origin == "null") return false;
  for (const std::string& allowed : extra) {
    if (origin == allowed) return true;
  }
  if (host.empty()) return false;
  for (std::string_view scheme : {"http://", "https://"}) {
    if (origin.size() == scheme.size() + host.size() && origin.starts_with(scheme) &&
        origin.substr(scheme.size()) == host)
      return true;
  }
  return false;
}

}  // namespace web
