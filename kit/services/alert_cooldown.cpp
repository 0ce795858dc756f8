#include "kit/services/alert_cooldown.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/unique_fd.h"

namespace kit {
namespace {

// Longer than any time written here.
constexpr size_t kMaxStampBytes = 24;

std::string StampPath(const std::string& dir, int node) {
  return dir + "/alert-node-" + std::to_string(node);
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

}  // namespace

int64_t LocalSeconds(const platform::WallTime& wall) {
  return DaysFromCivil(wall.year, wall.month, wall.day) * 86400 +
         wall.micros_since_midnight / platform::kMicrosPerSecond;
}

std::optional<int64_t> ParseAlertStamp(std::string_view bytes) {
  while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r'))
    bytes.remove_suffix(1);
  if (bytes.empty() || bytes.size() > 18) return std::nullopt;
  int64_t value = 0;
  for (const char c : bytes) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

bool AlertCooldownOver(const std::string& dir, int node, int64_t now, int cooldown) {
  if (dir.empty() || cooldown <= 0) return true;
  const platform::UniqueFd fd(
      open(StampPath(dir, node).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) return true;
  char buffer[kMaxStampBytes];
  const ssize_t n = read(fd.get(), buffer, sizeof buffer);
  if (n <= 0) return true;
  const std::optional<int64_t> last =
      ParseAlertStamp(std::string_view(buffer, static_cast<size_t>(n)));
  if (!last || *last > now) return true;
  return now - *last >= cooldown;
}

bool RecordPageAlert(const std::string& dir, int node, int64_t now) {
  if (dir.empty()) return false;
  const std::string path = StampPath(dir, node);
  const std::string temporary = path + ".new." + std::to_string(getpid());
  const std::string text = std::to_string(now) + "\n";
  {
    const platform::UniqueFd fd(
        open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) return false;
    if (write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      unlink(temporary.c_str());
      return false;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace kit
