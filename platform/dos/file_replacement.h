// Replacing a whole file so that it is always either the old file or the
// new one, never a mix: the new content goes to a temporary file in the
// same directory, is flushed to the disk, takes the old file's owner and
// mode, and is renamed over the old file; then the directory is flushed.
// A crash, a kill or a full disk before the rename leaves the old file as
// it was (and perhaps a hidden temporary file beside it).
//
// A DOS name that is a symbolic link on the host replaces the file it
// points to, so the link stays. A missing old file is created with the
// mode new files get. Every failure throws DosError (61 disk full, 70 when
// the directory takes no new file or the old owner cannot be kept, ...);
// the old file is then untouched. Without Commit the destructor removes
// the temporary file.
#ifndef PORTICO_PLATFORM_DOS_FILE_REPLACEMENT_H_
#define PORTICO_PLATFORM_DOS_FILE_REPLACEMENT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace platform {

class FileReplacement {
 public:
  explicit FileReplacement(std::string_view dos_name);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  void Write(std::string_view bytes);
  void Commit();

 private:
  void Discard();

  std::string name_;    // the DOS name, for messages
  std::string target_;  // host path of the file replaced
  std::string directory_;
  std::string temp_;  // host path of the temporary file
  UniqueFd fd_;       // the temporary file until Commit or Discard
  int64_t written_ = 0;
};

// A fault switch for tests, in the write path of every replacement: once
// `after_bytes` bytes are written, the disk is full (DosError 61) or the
// process is killed (SIGKILL), the way a power cut would end it.
struct ReplacementFault {
  enum class Kind { kNone, kDiskFull, kKill };
  Kind kind = Kind::kNone;
  int64_t after_bytes = 0;
};
void SetReplacementFault(const ReplacementFault& fault);

}  // namespace platform

#endif  // PORTICO_PLATFORM_DOS_FILE_REPLACEMENT_H_
