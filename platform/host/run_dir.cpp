/*
 * Works out where the run directory is and who may use it, and checks it before use.
 * RunDirFromEnvironment turns the variables into settings; PrepareRunDir takes those, tries to
 * create the directory, and runs the same checks whether it was just made or already there.
 * CheckRunDirForViewing needs only a path, creates nothing and hands back the owner. Failures come
 * back as false or nothing, with the reason in `problem`.
 */
#include "platform/host/run_dir.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {
namespace {

std::string Octal(mode_t mode) {
  // The mask drops the file type bits, so a directory's 040755 prints as "0755".
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::optional<gid_t> GroupNamed(const std::string& name) {
  std::vector<char> buffer(16384);
  group entry{};
  group* found = nullptr;
  // The name is looked up first, so a group named "100" wins over group number 100.
  if (getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
    return found->gr_gid;
  }
  // A number names the group too.
  char* end = nullptr;
  // strtoul reports overflow through errno and does not clear it on success.
  errno = 0;
  const unsigned long number = std::strtoul(name.c_str(), &end, 10);
  // 0xFFFFFFFF is left out because as a gid_t it is -1, which tells chown to leave the group
  // alone.
  if (!name.empty() && *end == '\0' && errno == 0 && number < 0xFFFFFFFFul) {
    return static_cast<gid_t>(number);
  }
  return std::nullopt;
}

}  // namespace

std::optional<RunDirSettings> RunDirFromEnvironment(GetEnv getenv, uid_t uid,
                                                    std::string& problem) {
  RunDirSettings settings;
  const char* dir = getenv("PORTICO_RUN_DIR");
  const char* xdg = getenv("XDG_RUNTIME_DIR");
  if (dir && *dir) {
    settings.path = dir;
  } else if (xdg && *xdg) {
    settings.path = std::string(xdg) + "/portico";
  } else {
    settings.path = "/tmp/portico-" + std::to_string(uid);
  }
  // With a trailing slash, lstat would follow a symbolic link and PrepareRunDir could not tell it
  // from a directory. A lone "/" stays.
  while (settings.path.size() > 1 && settings.path.back() == '/')
    settings.path.pop_back();
  if (const char* group = getenv("PORTICO_CONSOLE_GROUP"); group && *group) {
    settings.group = GroupNamed(group);
    settings.group_name = group;
    if (!settings.group) {
      problem = std::string("PORTICO_CONSOLE_GROUP: no such group \"") + group + "\"";
      return std::nullopt;
    }
  }
  return settings;
}

std::optional<RunDirSettings> RunDirFromEnvironment(std::string& problem) {
  return RunDirFromEnvironment([](const char* name) -> const char* { return std::getenv(name); },
                               getuid(), problem);
}

bool PrepareRunDir(const RunDirSettings& settings, std::string& problem) {
  const std::string& path = settings.path;
  const mode_t wanted = settings.group ? 0770 : 0700;
  if (mkdir(path.c_str(), wanted) == 0) {
    // mkdir is cut by the umask, and a group needs its own owner and mode.
    if ((settings.group && chown(path.c_str(), static_cast<uid_t>(-1), *settings.group) != 0) ||
        chmod(path.c_str(), wanted) != 0) {
      // The message is built before rmdir, which may overwrite errno.
      problem = "cannot set up the run directory " + path + ": " + std::strerror(errno);
      rmdir(path.c_str());
      return false;
    }
  } else if (errno != EEXIST) {
    problem = "cannot make the run directory " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  // lstat looks at a link itself, so a link to a directory fails the S_ISDIR test below.
  if (lstat(path.c_str(), &st) != 0) {
    problem = "cannot use the run directory " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    problem = "the run directory " + path + " is not a directory; it is not used";
    return false;
  }
  if (st.st_uid != geteuid()) {
    problem = "the run directory " + path + " belongs to user " + std::to_string(st.st_uid) +
              ", not to this user (" + std::to_string(geteuid()) + "); it is not used";
    return false;
  }
  // Mode 0750 passes only when the directory's group is the named one; 0700 passes with or without
  // a named group.
  const bool group_ok =
      (st.st_mode & 0070) == 0 || (settings.group && st.st_gid == *settings.group);
  if ((st.st_mode & 0007) != 0 || !group_ok) {
    problem = "the run directory " + path + " has mode " + Octal(st.st_mode) +
              ": others may use it (it must be 0700, or 0770 for the group of "
              "PORTICO_CONSOLE_GROUP); it is not used";
    return false;
  }
  return true;
}

bool CheckRunDirForViewing(const std::string& path, uid_t& owner, std::string& problem) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    problem = errno == ENOENT
                  ? "the run directory " + path + " does not exist"
                  : "cannot use the run directory " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    problem = "the run directory " + path + " is not a directory";
    return false;
  }
  // Group bits are not tested here, so 0770 passes whatever the group.
  if ((st.st_mode & 0007) != 0) {
    problem = "the run directory " + path + " has mode " + Octal(st.st_mode) +
              ": others may use it, so its doors are not trusted";
    return false;
  }
  // Set only on success; the owner is not compared with anyone here, which is left to the caller.
  owner = st.st_uid;
  return true;
}

}  // namespace platform
