#include "platform/dos/settings.h"

#include <cstdlib>

#include "platform/dos/names.h"

namespace platform {
namespace {

const char* Get(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

}  // namespace

bool ParseDriveMap(std::string_view text, std::array<std::string, 26>& drives,
                   std::string& problem) {
  std::array<std::string, 26> parsed{};
  if (text.empty()) {
    drives = std::move(parsed);
    return true;
  }
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view entry = text.substr(start, comma - start);
    start = comma + 1;
    // ASCII letters only, whatever the locale says of other bytes.
    const char letter = entry.empty() ? '\0' : DosUpper(entry[0]);
    if (entry.size() < 3 || letter < 'A' || letter > 'Z' || entry[1] != '=') {
      problem = "bad entry \"" + std::string(entry) + "\" (want a letter, '=' and a directory)";
      return false;
    }
    std::string directory(entry.substr(2));
    while (directory.size() > 1 && directory.back() == '/')
      directory.pop_back();
    const int drive = letter - 'A';
    if (!parsed[drive].empty()) {
      problem = std::string("drive ") + static_cast<char>('A' + drive) + " is given twice";
      return false;
    }
    parsed[drive] = std::move(directory);
  }
  drives = std::move(parsed);
  return true;
}

bool ReadDosSettings(DosSettings& settings, ErrorSink& errors) {
  bool ok = true;
  if (const char* drives = Get("PORTICO_DRIVES")) {
    std::string problem;
    if (!ParseDriveMap(drives, settings.drives, problem)) {
      errors.Line("PORTICO_DRIVES: " + problem);
      ok = false;
    }
  }
  for (int i = 0; i < 3; ++i) {
    const std::string name = "PORTICO_LPT" + std::to_string(i + 1);
    if (const char* path = Get(name.c_str())) {
      settings.printers[i] = path;
      settings.printer_named[i] = true;
    }
  }
  if (const char* share = Get("PORTICO_SHARE")) {
    const std::string_view value(share);
    if (value == "1" || value == "0") {
      settings.share = value == "1";
    } else {
      errors.Line("PORTICO_SHARE: bad value \"" + std::string(value) + "\" (want 1 or 0)");
      ok = false;
    }
  }
  return ok;
}

}  // namespace platform
