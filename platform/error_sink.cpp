#include "platform/error_sink.h"

#include <cstdio>

namespace platform {
namespace {

class Stderr final : public ErrorSink {
 public:
  void Line(std::string_view line) override {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
  }
};

Stderr g_stderr;
ErrorSink* g_target = nullptr;

class Standard final : public ErrorSink {
 public:
  void Line(std::string_view line) override { (g_target ? *g_target : g_stderr).Line(line); }
};

Standard g_standard;

}  // namespace

ErrorSink& StandardError() {
  return g_standard;
}

ErrorSink* SwapStandardError(ErrorSink* target) {
  ErrorSink* const previous = g_target;
  g_target = target;
  return previous;
}

ErrorSink& StderrItself() {
  return g_stderr;
}

}  // namespace platform
