/*
 * Reads the host's page bell setting from the environment and keeps the host's node with the
 * machine. Setter and getter meet through the same StoredNode type.
 */
#include "platform/console.h"

#include <cctype>
#include <cstdlib>

namespace platform {
namespace {

struct StoredNode {
  std::optional<int> node;
};

}  // namespace

bool HostPageBellChoice(PageBellChoice& choice, std::string& bad) {
  const char* value = std::getenv("PORTICO_PAGE_BELL");
  std::string upper;
  for (const char* p = value ? value : ""; *p; ++p) {
    // The cast matters because toupper is undefined for negative char values.
    upper += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  }
  if (upper.empty() || upper == "AUTO") {
    choice = PageBellChoice::kAuto;
  } else if (upper == "ON") {
    choice = PageBellChoice::kOn;
  } else if (upper == "OFF") {
    choice = PageBellChoice::kOff;
  } else {
    // Only a non-empty value gets here, so the pointer is not null; choice stays untouched.
    bad = value;
    return false;
  }
  return true;
}

void SetHostNode(Machine& machine, std::optional<int> node) {
  machine.Resident<StoredNode>().node = node;
}

std::optional<int> HostNode(Machine& machine) {
  return machine.Resident<StoredNode>().node;
}

}  // namespace platform
