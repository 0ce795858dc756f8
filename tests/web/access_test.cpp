#include "web/access.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace web {
namespace {

TEST(WebRandom, HexOfTheAskedLengthAndNeverTheSame) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string hex = RandomHex(32);
    ASSERT_EQ(hex.size(), 64u);
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
    seen.insert(hex);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(WebSecret, EqualOnlyWhenEveryByteAndTheLengthAgree) {
  const struct {
    const char* given;
    const char* expected;
    bool same;
  } cases[] = {
      {"0123456789abcdef", "0123456789abcdef", true},
      {"0123456789abcdeF", "0123456789abcdef", false},
      {"0123456789abcde", "0123456789abcdef", false},    // a prefix
      {"0123456789abcdefX", "0123456789abcdef", false},  // longer
      {"", "0123456789abcdef", false},
      {"", "", false},  // no token is never a match
      {"x", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SameSecret(c.given, c.expected), c.same) << c.given;
}

TEST(WebTokens, FullReadOnlyOrNothing) {
  const Tokens tokens{"full-token-0123456789", "look-token-0123456789"};
  EXPECT_EQ(tokens.Check("full-token-0123456789"), Role::kFull);
  EXPECT_EQ(tokens.Check("look-token-0123456789"), Role::kReadOnly);
  EXPECT_EQ(tokens.Check("full-token-012345678"), Role::kNone);
  EXPECT_EQ(tokens.Check(""), Role::kNone);
  // Without a read-only token, the empty text grants nothing.
  const Tokens only_full{"full-token-0123456789", ""};
  EXPECT_EQ(only_full.Check(""), Role::kNone);
  EXPECT_EQ(only_full.Check("look-token-0123456789"), Role::kNone);
}

TEST(WebTokens, WeakOrOddTokensAreRefusedNamingTheVariable) {
  EXPECT_EQ(TokenProblem("PORTICO_WEB_TOKEN", "a-long-enough-token"), "");
  const struct {
    const char* token;
    const char* other;
    const char* problem;
  } cases[] = {
      {"short", "", "PORTICO_WEB_TOKEN is shorter than 16 characters"},
      {"a long enough token", "",
       "PORTICO_WEB_TOKEN holds a space or a character other than printable ASCII"},
      {"a-long-enough-tok\xc3\xa9n", "",
       "PORTICO_WEB_TOKEN holds a space or a character other than printable ASCII"},
      {"a-long-enough-token", "a-long-enough-token",
       "PORTICO_WEB_TOKEN is the same as the other token"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TokenProblem("PORTICO_WEB_TOKEN", c.token, c.other), c.problem) << c.token;
}

TEST(WebSessions, AnOpenedSessionIsFoundWithItsRoleUntilClosed) {
  Sessions sessions;
  const std::string full = sessions.Open(Role::kFull, 0);
  const std::string look = sessions.Open(Role::kReadOnly, 0);
  EXPECT_EQ(full.size(), 64u);
  EXPECT_NE(full, look);
  EXPECT_EQ(sessions.Find(full, 1), Role::kFull);
  EXPECT_EQ(sessions.Find(look, 1), Role::kReadOnly);
  EXPECT_EQ(sessions.Find(full.substr(0, 63), 1), Role::kNone);
  EXPECT_EQ(sessions.Find("", 1), Role::kNone);
  sessions.Close(full);
  EXPECT_EQ(sessions.Find(full, 2), Role::kNone);
  EXPECT_EQ(sessions.Find(look, 2), Role::kReadOnly);
}

TEST(WebSessions, IdleSessionsEndAndUseKeepsThemAlive) {
  Sessions sessions;
  const std::string used = sessions.Open(Role::kFull, 0);
  const std::string idle = sessions.Open(Role::kFull, 0);
  const int64_t half = Sessions::kIdleLimit / 2;
  EXPECT_EQ(sessions.Find(used, half), Role::kFull);
  EXPECT_EQ(sessions.Find(used, 2 * half - 1), Role::kFull);
  EXPECT_EQ(sessions.Find(idle, Sessions::kIdleLimit), Role::kNone);
  EXPECT_EQ(sessions.Find(used, 3 * half - 2), Role::kFull);
}

TEST(WebSessions, TheTableIsBoundedAndTheLeastRecentlyUsedGoesFirst) {
  Sessions sessions;
  const std::string first = sessions.Open(Role::kFull, 0);
  const std::string second = sessions.Open(Role::kFull, 1);
  for (size_t i = 2; i < Sessions::kCapacity; ++i)
    sessions.Open(Role::kFull, static_cast<int64_t>(i));
  EXPECT_EQ(sessions.Find(first, 1000), Role::kFull);  // now the most recent
  sessions.Open(Role::kFull, 1001);
  EXPECT_EQ(sessions.size(), Sessions::kCapacity);
  EXPECT_EQ(sessions.Find(second, 1002), Role::kNone);
  EXPECT_EQ(sessions.Find(first, 1002), Role::kFull);
}

TEST(WebLoginLimiter, FreeFailuresThenDoublingWaitsUpToTheCap) {
  LoginLimiter limiter;
  int64_t now = 0;
  for (int i = 0; i < LoginLimiter::kFreeFailures - 1; ++i) {
    limiter.Failed("10.0.0.1", now);
    EXPECT_EQ(limiter.WaitFor("10.0.0.1", now), 0) << i;
  }
  int64_t expected = LoginLimiter::kFirstDelay;
  for (int i = 0; i < 12; ++i) {
    limiter.Failed("10.0.0.1", now);
    EXPECT_EQ(limiter.WaitFor("10.0.0.1", now), expected) << i;
    EXPECT_EQ(limiter.WaitFor("10.0.0.1", now + expected - 1), 1);
    now += expected;
    EXPECT_EQ(limiter.WaitFor("10.0.0.1", now), 0);
    expected = std::min(expected * 2, LoginLimiter::kMaxDelay);
  }
  EXPECT_EQ(expected, LoginLimiter::kMaxDelay);
  // Another address is not held back; a success forgets the address.
  EXPECT_EQ(limiter.WaitFor("10.0.0.2", now), 0);
  limiter.Succeeded("10.0.0.1");
  limiter.Failed("10.0.0.1", now);
  EXPECT_EQ(limiter.WaitFor("10.0.0.1", now), 0);
}

TEST(WebLoginLimiter, TheTableIsBounded) {
  LoginLimiter limiter;
  for (size_t i = 0; i < LoginLimiter::kCapacity + 100; ++i)
    limiter.Failed("peer" + std::to_string(i), static_cast<int64_t>(i));
  EXPECT_EQ(limiter.size(), LoginLimiter::kCapacity);
}

TEST(WebHeaders, CookieValues) {
  const struct {
    const char* header;
    const char* name;
    const char* value;  // null: absent
  } cases[] = {
      {"portico_session=abc", "portico_session", "abc"},
      {"a=1; portico_session=abc; b=2", "portico_session", "abc"},
      {"a=1;portico_session=\"abc\"", "portico_session", "abc"},
      {"xportico_session=abc", "portico_session", nullptr},
      {"portico_session", "portico_session", ""},
      {"", "portico_session", nullptr},
      {";;;=;", "portico_session", nullptr},
  };
  for (const auto& c : cases) {
    const auto got = CookieValue(c.header, c.name);
    if (!c.value) {
      EXPECT_FALSE(got) << c.header;
    } else {
      ASSERT_TRUE(got) << c.header;
      EXPECT_EQ(*got, c.value) << c.header;
    }
  }
}

TEST(WebHeaders, FormAndQueryValues) {
  const struct {
    const char* encoded;
    const char* value;  // of "token"; null: absent
  } cases[] = {
      {"token=abc", "abc"},   {"x=1&token=a%2Bb+c&token=second", "a+b c"},
      {"tok%65n=abc", "abc"}, {"token=%zz%4", "%zz%4"},
      {"token", ""},          {"tokens=abc", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const auto got = FormValue(c.encoded, "token");
    if (!c.value) {
      EXPECT_FALSE(got) << c.encoded;
    } else {
      ASSERT_TRUE(got) << c.encoded;
      EXPECT_EQ(*got, c.value) << c.encoded;
    }
  }
  EXPECT_EQ(QueryOf("/?token=abc"), "token=abc");
  EXPECT_EQ(QueryOf("/app.js"), "");
  EXPECT_EQ(PathOf("/?token=abc"), "/");
  EXPECT_EQ(PathOf("/app.js"), "/app.js");
}

TEST(WebHeaders, OriginMustNameThisServer) {
  const std::vector<std::string> proxy = {"https://bbs.example.org"};
  const struct {
    const char* origin;
    const char* host;
    bool allowed;
  } cases[] = {
      {"http://127.0.0.1:8023", "127.0.0.1:8023", true},
      {"https://127.0.0.1:8023", "127.0.0.1:8023", true},
      {"http://127.0.0.1:8024", "127.0.0.1:8023", false},
      {"http://evil.example", "127.0.0.1:8023", false},
      {"http://127.0.0.1:8023.evil.example", "127.0.0.1:8023", false},
      {"ftp://127.0.0.1:8023", "127.0.0.1:8023", false},
      {"null", "127.0.0.1:8023", false},
      {"", "127.0.0.1:8023", false},
      {"http://", "", false},
      {"https://bbs.example.org", "127.0.0.1:8023", true},
      {"https://bbs.example.org.evil", "127.0.0.1:8023", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(OriginAllowed(c.origin, c.host, proxy), c.allowed) << c.origin << " " << c.host;
}

}  // namespace
}  // namespace web
