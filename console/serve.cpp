// portico-console serve: the web console (web/), on this machine's doors.
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "console/commands.h"
#include "console/doors.h"
#include "web/door_links.h"
#include "web/serve_config.h"
#include "web/server.h"

namespace console {

int ServeMain(const std::vector<std::string>& args) {
  web::ServeConfig config;
  std::string problem;
  const web::GetEnv env = [](const char* name) -> const char* { return std::getenv(name); };
  if (!web::ParseServeConfig(args, env, config, problem)) {
    std::fprintf(stderr, "portico-console serve: %s\n", problem.c_str());
    return 2;
  }
  const std::optional<RunDirView> dir = FindRunDirOrSay();
  if (!dir) return 1;

  boost::asio::io_context io;
  // Declared after `io` and before `server`, so it is destroyed after the server that was given it
  // and before the io_context it was built on.
  web::DoorLinks doors(io, dir->path, &std::cerr);
  web::ServerOptions options;
  options.address = config.address;
  options.port = config.port;
  // Copied rather than moved, because the full token is read from `config` again when the opening
  // line is printed.
  options.tokens = config.tokens;
  options.origins = config.origins;
  options.log = &std::cerr;
  // An optional lets the construction sit inside the try block, where a failure becomes a message
  // and exit status 1, while the server itself lives on to the end of the function.
  std::optional<web::Server> server;
  try {
    server.emplace(io, std::move(options), doors);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "portico-console serve: %s\n", e.what());
    return 1;
  }
  // Taken back from the server before the URL is built, so that the URL names the port the server
  // reports rather than the one asked for.
  config.port = server->port();
  const std::string url = web::ServeUrl(config);
  std::fprintf(stderr, "portico-console serve: listening on %s for the doors of %s\n", url.c_str(),
               dir->path.c_str());
  if (!web::IsLoopback(config.address)) {
    std::fprintf(stderr,
                 "portico-console serve: %s is reachable from other machines in plain HTTP; "
                 "put it behind a TLS proxy (see docs/sysop-guide.md)\n",
                 config.address.c_str());
  }
  // The made token is shown here once, on the standard output only.
  if (config.token_made) {
    std::printf("Open %s?token=%s\n", url.c_str(), config.tokens.full.c_str());
  } else {
    std::printf("Open %s and log in with the token of PORTICO_WEB_TOKEN\n", url.c_str());
  }
  // Stdout is block buffered when it goes to a pipe or file, and run() below blocks, so without
  // this the line with the URL could stay unseen until exit.
  std::fflush(stdout);

  boost::asio::signal_set signals(io, SIGINT, SIGTERM, SIGHUP);
  signals.async_wait([&](const boost::system::error_code& ec, int) {
    // An error means the wait was cancelled and no signal came.
    if (ec) return;
    server->Stop();
    io.stop();
  });
  // Blocks until the signal handler stops `io`; the handler's references to `server` and `io` stay
  // valid because both outlive this call.
  io.run();
  std::fprintf(stderr, "portico-console serve: stopped\n");
  return 0;
}

}  // namespace console
