// A file of fixed-length records, as the runtime's random files were: record
// n (from 1) of length L lies at byte offset (n - 1) x L and is read and
// written whole.
//
// The file is opened for reading and writing (created when missing) with the
// sharing mode asked for; Lock and Unlock take the record's byte range with
// the retries of the DOS file layer (see platform/dos/file.h). Reading a
// record that lies past the end gives zero bytes where the file has none, as
// the runtime left its record buffer. A record number below 1 throws
// DosError 63 (bad record number).
#ifndef PORTICO_PLATFORM_RUNTIME_RECORD_FILE_H_
#define PORTICO_PLATFORM_RUNTIME_RECORD_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/file.h"

namespace platform {

class RecordFile {
 public:
  RecordFile(std::string_view dos_name, size_t record_length,
             ShareMode share = ShareMode::kCompatibility);

  size_t record_length() const { return record_length_; }
  // Whole records in the file (its length divided by L).
  int64_t RecordCount() const;

  // Record n, always record_length() bytes.
  std::string Read(int64_t n);
  // Writes record n; `record` must be record_length() bytes long
  // (std::length_error otherwise, nothing written).
  void Write(int64_t n, std::string_view record);

  void Lock(int64_t n);
  void Unlock(int64_t n);

  void Close() { file_.Close(); }
  DosFile& file() { return file_; }

 private:
  int64_t Offset(int64_t n) const;

  DosFile file_;
  size_t record_length_;
};

}  // namespace platform

#endif  // PORTICO_PLATFORM_RUNTIME_RECORD_FILE_H_
