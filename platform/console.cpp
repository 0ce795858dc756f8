#include "platform/console.h"

#include <cctype>
#include <cstdlib>

namespace platform {

bool HostPageBellChoice(PageBellChoice& choice, std::string& bad) {
  const char* value = std::getenv("PORTICO_PAGE_BELL");
  std::string upper;
  for (const char* p = value ? value : ""; *p; ++p) {
    upper += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  }
  if (upper.empty() || upper == "AUTO") {
    choice = PageBellChoice::kAuto;
  } else if (upper == "ON") {
    choice = PageBellChoice::kOn;
  } else if (upper == "OFF") {
    choice = PageBellChoice::kOff;
  } else {
    bad = value;
    return false;
  }
  return true;
}

}  // namespace platform
