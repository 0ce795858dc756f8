/*
 * Parses argument lists together with an environment and checks the settings, the URL built from
 * them and the start of the problem text. ParseServeConfig gets its lookup as a function, so
 * FakeEnv can stand in for the real environment and answer from the shared map `env`. The map
 * keeps its content from one test to the next, so it has to be set before each parse that depends
 * on it.
 */
#include "web/serve_config.h"

#include <gtest/gtest.h>

#include <map>

namespace web {
namespace {

std::map<std::string, std::string> env;
// The pointer leads into the map's own string and holds only until `env` is changed. An unset name
// gives null, as getenv does.
const char* FakeEnv(const char* name) {
  auto it = env.find(name);
  return it == env.end() ? nullptr : it->second.c_str();
}

TEST(WebServeConfig, SafeDefaultsAndAMadeTokenShownOnce) {
  env = {};
  ServeConfig config;
  std::string problem;
  ASSERT_TRUE(ParseServeConfig({}, FakeEnv, config, problem)) << problem;
  EXPECT_EQ(config.address, "127.0.0.1");
  EXPECT_EQ(config.port, 8023);
  EXPECT_TRUE(config.token_made);
  EXPECT_EQ(config.tokens.full.size(), 32u);
  EXPECT_EQ(config.tokens.read_only, "");
  EXPECT_EQ(ServeUrl(config), "http://127.0.0.1:8023/");
  // Same arguments, same environment, yet another token: a made token must not repeat.
  ServeConfig again;
  ASSERT_TRUE(ParseServeConfig({}, FakeEnv, again, problem));
  EXPECT_NE(again.tokens.full, config.tokens.full);
}

TEST(WebServeConfig, ListenOriginAndTokens) {
  env = {{"PORTICO_WEB_TOKEN", "sysop-token-0123456789"},
         {"PORTICO_WEB_READONLY_TOKEN", "watch-token-0123456789"}};
  ServeConfig config;
  std::string problem;
  // An IPv6 address needs brackets to set it off from the port. Parsing strips them from the
  // address, and ServeUrl puts them back.
  ASSERT_TRUE(ParseServeConfig({"--listen", "[::1]:9000", "--origin", "https://bbs.example.org"},
                               FakeEnv, config, problem))
      << problem;
  EXPECT_EQ(config.address, "::1");
  EXPECT_EQ(config.port, 9000);
  EXPECT_EQ(config.origins, std::vector<std::string>{"https://bbs.example.org"});
  EXPECT_FALSE(config.token_made);
  EXPECT_EQ(config.tokens.full, "sysop-token-0123456789");
  EXPECT_EQ(config.tokens.read_only, "watch-token-0123456789");
  EXPECT_EQ(ServeUrl(config), "http://[::1]:9000/");
  EXPECT_TRUE(IsLoopback("::1"));
  EXPECT_TRUE(IsLoopback("127.8.0.1"));
  EXPECT_FALSE(IsLoopback("0.0.0.0"));
  EXPECT_FALSE(IsLoopback("192.168.1.5"));
}

TEST(WebServeConfig, BadArgumentsAndTokensAreRefusedByName) {
  // Port 65536 is one past the highest, 80x has text after its digits, and an origin with a final
  // slash already counts as having a path. "secret" has 6 of the 16 characters needed.
  const struct {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    const char* problem;  // its start
  } cases[] = {
      {{"--listen"}, {}, "--listen needs a value"},
      {{"--listen", "localhost:8023"}, {}, "--listen takes ADDR:PORT"},
      {{"--listen", "127.0.0.1"}, {}, "--listen takes ADDR:PORT"},
      {{"--listen", "127.0.0.1:65536"}, {}, "--listen takes ADDR:PORT"},
      {{"--listen", "127.0.0.1:80x"}, {}, "--listen takes ADDR:PORT"},
      {{"--origin", "bbs.example.org"}, {}, "--origin takes a scheme and host"},
      {{"--origin", "https://bbs.example.org/"}, {}, "--origin takes a scheme and host"},
      {{"--verbose"}, {}, "unknown argument \"--verbose\""},
      {{}, {{"PORTICO_WEB_TOKEN", "secret"}}, "PORTICO_WEB_TOKEN is shorter than 16"},
      {{}, {{"PORTICO_WEB_READONLY_TOKEN", "short"}}, "PORTICO_WEB_READONLY_TOKEN is shorter"},
      {{},
       {{"PORTICO_WEB_TOKEN", "same-token-0123456789"},
        {"PORTICO_WEB_READONLY_TOKEN", "same-token-0123456789"}},
       "PORTICO_WEB_TOKEN is the same as the other token"},
  };
  for (const auto& c : cases) {
    env = c.env;
    ServeConfig config;
    std::string problem;
    EXPECT_FALSE(ParseServeConfig(c.args, FakeEnv, config, problem)) << c.problem;
    // Only the start is compared, so the rest of a message can be reworded freely.
    EXPECT_TRUE(problem.starts_with(c.problem)) << problem;
  }
}

}  // namespace
}  // namespace web
