#include "platform/runtime/record_file.h"

#include <algorithm>
#include <stdexcept>

#include "platform/dos/host_errors.h"
#include "platform/errors.h"

namespace platform {

RecordFile::RecordFile(std::string_view dos_name, size_t record_length, ShareMode share)
    : file_(dos_name, OpenMode::kRandom, share), record_length_(record_length) {
  if (record_length_ == 0) throw std::invalid_argument("record length 0");
}

int64_t RecordFile::RecordCount() const {
  return file_.Length() / static_cast<int64_t>(record_length_);
}

int64_t RecordFile::Offset(int64_t n) const {
  const auto length = static_cast<int64_t>(record_length_);
  // DOS file positions are 32-bit; a record beyond them has no place.
  if (n < 1 || n > ((int64_t{1} << 32) - length) / length + 1) {
    ThrowDosError(kBadRecordNumber,
                  "bad record number " + std::to_string(n) + " in " + file_.host_path());
  }
  return (n - 1) * length;
}

std::string RecordFile::Read(int64_t n) {
  const int64_t offset = Offset(n);
  std::string record(record_length_, '\0');
  file_.Seek(offset);
  file_.ReadFully(reinterpret_cast<uint8_t*>(record.data()), record.size());
  return record;
}

void RecordFile::Write(int64_t n, std::string_view record) {
  if (record.size() != record_length_) {
    throw std::length_error("record of " + std::to_string(record.size()) + " bytes for length " +
                            std::to_string(record_length_));
  }
  file_.Seek(Offset(n));
  file_.Write(record);
}

void RecordFile::Lock(int64_t n) {
  file_.Lock(Offset(n), static_cast<int64_t>(record_length_));
}

void RecordFile::Unlock(int64_t n) {
  file_.Unlock(Offset(n), static_cast<int64_t>(record_length_));
}

}  // namespace platform
