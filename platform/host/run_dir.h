// The run directory: where every door on this machine serves its console
// socket, and where other per-user run-time files (an alert's cool-down)
// are kept.
//
//   PORTICO_RUN_DIR        the directory; default $XDG_RUNTIME_DIR/portico
//                          when XDG_RUNTIME_DIR is set, else /tmp/portico-UID
//   PORTICO_CONSOLE_GROUP  a group whose members may use it too
//
// PrepareRunDir creates the directory (not its parents, except the default's
// /tmp/portico-UID which needs none) with mode 0700, or 0770 owned by the
// group when one is named, and checks one that exists: it must be a real
// directory (not a symbolic link) owned by this user, with no access for
// others and group access only for the named group. Anything else is
// refused with a message naming the directory and the rule, and the caller
// runs without it. Nothing here changes an existing directory's mode.
#ifndef PORTICO_PLATFORM_HOST_RUN_DIR_H_
#define PORTICO_PLATFORM_HOST_RUN_DIR_H_

#include <sys/types.h>

#include <optional>
#include <string>

namespace platform {

struct RunDirSettings {
  std::string path;
  // The group of PORTICO_CONSOLE_GROUP; nothing when unset.
  std::optional<gid_t> group;
  std::string group_name;
};

// The settings the variables give (`getenv` stands for the environment, so
// tests pass their own). A PORTICO_CONSOLE_GROUP that names no group is an
// error, reported in `problem` naming the variable; the result is then
// nothing.
using GetEnv = const char* (*)(const char*);
std::optional<RunDirSettings> RunDirFromEnvironment(GetEnv getenv, uid_t uid, std::string& problem);
// The same from the process environment and user.
std::optional<RunDirSettings> RunDirFromEnvironment(std::string& problem);

// Creates or checks the directory as described above. False with the reason
// in `problem` (naming the directory) when it cannot be used.
bool PrepareRunDir(const RunDirSettings& settings, std::string& problem);

// Checks a directory that a door made, as a viewer does before it trusts
// the sockets in it: a real directory with no access for others. Its owner
// (the user the doors in it must run as, or root) is set in `owner`. False
// with the reason in `problem`, naming the directory.
bool CheckRunDirForViewing(const std::string& path, uid_t& owner, std::string& problem);

}  // namespace platform

#endif  // PORTICO_PLATFORM_HOST_RUN_DIR_H_
