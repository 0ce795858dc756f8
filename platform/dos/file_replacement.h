// Replacing a whole file named by its DOS name so that it is always either
// the old file or the new one, never a mix: platform/replace/replace_file.h
// on the host file the name resolves to. The new content goes to a
// temporary file (mode 0600) in the same directory, is flushed to the disk,
// takes the old file's owner and mode, and is renamed over the old file;
// then the directory is flushed. A crash, a kill or a full disk before the
// rename leaves the old file as it was; only a kill can leave the hidden
// temporary file beside it, which RemoveStaleReplacementsOf removes.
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

#include <memory>

#include "platform/dos/names.h"
#include "platform/replace/replace_file.h"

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
  std::string name_;                       // the DOS name, for messages
  std::unique_ptr<HostReplacement> host_;  // until Commit or a failure
  int64_t written_ = 0;
};

// Removes what a killed replacement of the file `dos_name` left beside it
// (see RemoveStaleReplacements); a name that resolves to nothing is passed.
void RemoveStaleReplacementsOf(std::string_view dos_name);
// The same for a name already resolved; a device or a directory is passed.
void RemoveStaleReplacementsAt(const DosPath& path);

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
