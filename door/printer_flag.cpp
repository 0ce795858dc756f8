#include "door/printer_flag.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/dos/file.h"
#include "platform/dos/host_errors.h"
#include "platform/dos/names.h"
#include "platform/errors.h"
#include "platform/runtime/numeric_value.h"

namespace door {
namespace {

constexpr size_t kRecordLength = 128;
constexpr size_t kFlagOffset = 2;
constexpr std::string_view kFlagOff = " 0";

using Record = std::array<char, kRecordLength>;

// Opening a random file makes a missing one; the BBS's drop file must not
// be made up, so a missing one is a file not found.
platform::DosFile OpenRecordFile(const std::string& drop_file) {
  if (!platform::ResolveDosName(drop_file).exists) {
    platform::ThrowDosError(platform::kFileNotFound, "drop file " + drop_file);
  }
  return platform::DosFile(drop_file, platform::OpenMode::kRandom, platform::ShareMode::kDenyNone);
}

// Record 1; past the end of a short file the record reads as zero bytes, as
// the runtime's record read gave them.
Record ReadRecord(platform::DosFile& file) {
  Record record{};
  file.Seek(0);
  file.ReadFully(reinterpret_cast<uint8_t*>(record.data()), record.size());
  return record;
}

}  // namespace

double ReadPrinterFlag(const std::string& drop_file) {
  platform::DosFile file = OpenRecordFile(drop_file);
  const Record record = ReadRecord(file);
  return platform::NumericValue(std::string_view(record.data() + kFlagOffset, kFlagOff.size()));
}

void ClearPrinterFlag(const std::string& drop_file) {
  platform::DosFile file = OpenRecordFile(drop_file);
  Record record = ReadRecord(file);
  kFlagOff.copy(record.data() + kFlagOffset, kFlagOff.size());
  file.Seek(0);
  file.Write(record.data(), record.size());
  file.Close();
}

}  // namespace door
