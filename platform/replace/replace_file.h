// Replacing a whole host file so that it is always either the old file or
// the new one, never a mix. The door's drop-file write-backs (through the
// DOS layer's FileReplacement) and TOGGLER both write through it; it stands
// alone, without the machine, so a small program links it by itself.
//
// The new content goes to a temporary file beside the file replaced, named
// ".NAME.XXXXXX" and made with mode 0600 (it may hold the caller's
// password), is flushed to the disk, takes the old file's owner and mode (a
// missing old file: the mode new files get) and is renamed over the old
// file; then the directory is flushed. A symbolic link is followed, so the
// link stays and the file it points to is replaced.
//
// The temporary file is removed on every way out that runs code: a failure,
// the destructor without Commit, and a signal handler that ends the process
// and calls RemovePendingReplacement. Only SIGKILL or a power cut can leave
// one; RemoveStaleReplacements, at the next start, takes those away.
#ifndef PORTICO_PLATFORM_REPLACE_REPLACE_FILE_H_
#define PORTICO_PLATFORM_REPLACE_REPLACE_FILE_H_

#include <string>
#include <string_view>

namespace platform {

// A failure: the errno, the host path it concerns and the step.
struct ReplaceError {
  enum class Step {
    kCreate,  // the temporary file could not be made (or the old one resolved)
    kOwner,   // the new file could not take the old one's owner
    kWrite,   // writing, flushing or closing the new file
    kRename,  // putting it in the old one's place
  };
  int error = 0;
  std::string path;
  Step step = Step::kCreate;
};

class HostReplacement {
 public:
  // Throws ReplaceError (kCreate).
  explicit HostReplacement(const std::string& host_path);
  // Removes the temporary file unless Commit put it in place.
  ~HostReplacement();
  HostReplacement(const HostReplacement&) = delete;
  HostReplacement& operator=(const HostReplacement&) = delete;

  // Throws ReplaceError (kWrite); the temporary file is then removed.
  void Write(std::string_view bytes);
  // Throws ReplaceError; the old file is then untouched and the temporary
  // file removed.
  void Commit();

  const std::string& target() const { return target_; }

 private:
  void Discard();
  [[noreturn]] void Fail(int error, const std::string& path, ReplaceError::Step step);

  std::string target_;  // host path of the file replaced, links resolved
  std::string directory_;
  std::string temp_;
  int fd_ = -1;  // the temporary file until Commit or Discard
};

// For a signal handler that ends the process: removes the temporary file
// of the replacement under way, if any. Async-signal-safe.
void RemovePendingReplacement();

// Removes the temporary files a killed replacement of `host_path` left
// beside it: regular files of this user named ".NAME." and six letters or
// digits. Failures are ignored; the next run tries again.
void RemoveStaleReplacements(const std::string& host_path);

}  // namespace platform

#endif  // PORTICO_PLATFORM_REPLACE_REPLACE_FILE_H_
