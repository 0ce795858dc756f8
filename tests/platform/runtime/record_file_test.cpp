#include "platform/runtime/record_file.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/dos/dos.h"
#include "platform/errors.h"
#include "tests/support/dos_files.h"
#include "tests/support/test_machine.h"

namespace {

using platform::RecordFile;
using platform::ShareMode;
using testing_support::ErrorOf;

class RecordFiles : public testing_support::MachineTest {
 protected:
  void SetUp() override { testing_support::MapDrive('C', dir_.path()); }
  testing_support::TempDir dir_;
};

TEST_F(RecordFiles, RecordNLiesAtNMinusOneTimesTheLength) {
  {
    RecordFile file("C:\\PCBOARD.SYS", 128);
    EXPECT_EQ(file.RecordCount(), 0);
    file.Write(2, std::string(128, 'b'));
    file.Write(1, std::string(128, 'a'));
    file.Write(3, std::string(128, 'c'));
    EXPECT_EQ(file.RecordCount(), 3);
  }
  const std::string bytes = dir_.Read("PCBOARD.SYS");
  ASSERT_EQ(bytes.size(), 384u);
  EXPECT_EQ(bytes, std::string(128, 'a') + std::string(128, 'b') + std::string(128, 'c'));

  RecordFile file("c:\\pcboard.sys", 128);
  EXPECT_EQ(file.Read(2), std::string(128, 'b'));
  file.Write(2, std::string(128, 'B'));
  EXPECT_EQ(file.Read(1), std::string(128, 'a'));
  EXPECT_EQ(file.Read(2), std::string(128, 'B'));
  EXPECT_EQ(file.Read(3), std::string(128, 'c'));
}

TEST_F(RecordFiles, WholeRecordsOf400Bytes) {
  std::string record(400, '\0');
  for (size_t i = 0; i < record.size(); ++i)
    record[i] = static_cast<char>(i * 7);
  RecordFile file("C:\\USERS", 400, ShareMode::kDenyNone);
  file.Write(5, record);
  EXPECT_EQ(file.RecordCount(), 5);
  EXPECT_EQ(file.Read(5), record);
  EXPECT_EQ(dir_.Read("USERS").substr(1600), record);
  // The records never written read as zero bytes.
  EXPECT_EQ(file.Read(1), std::string(400, '\0'));
}

TEST_F(RecordFiles, PastTheEndReadsAsZeroBytes) {
  dir_.Write("SHORT.DAT", std::string(130, 'x'));
  RecordFile file("C:\\SHORT.DAT", 128);
  EXPECT_EQ(file.RecordCount(), 1);
  EXPECT_EQ(file.Read(2), std::string(2, 'x') + std::string(126, '\0'));
  EXPECT_EQ(file.Read(9), std::string(128, '\0'));
  // Reading writes nothing.
  EXPECT_EQ(dir_.Read("SHORT.DAT").size(), 130u);
}

TEST_F(RecordFiles, BadRecordNumbersAndLengths) {
  RecordFile file("C:\\USERS", 400);
  for (int64_t n : {int64_t{0}, int64_t{-1}, int64_t{10737419}, int64_t{1} << 40}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(ErrorOf([&] { file.Read(n); }), platform::kBadRecordNumber);
    EXPECT_EQ(ErrorOf([&] { file.Write(n, std::string(400, ' ')); }), platform::kBadRecordNumber);
    EXPECT_EQ(ErrorOf([&] { file.Lock(n); }), platform::kBadRecordNumber);
  }
  // The last record that fits in DOS's 32-bit positions can still be locked.
  file.Lock(10737418);
  file.Unlock(10737418);
  EXPECT_THROW(file.Write(1, std::string(399, ' ')), std::length_error);
  EXPECT_THROW(file.Write(1, std::string(401, ' ')), std::length_error);
  EXPECT_EQ(file.RecordCount(), 0);
}

TEST_F(RecordFiles, ALockedRecordKeepsOthersLocksOut) {
  RecordFile first("C:\\USERS", 400, ShareMode::kDenyNone);
  RecordFile second("C:\\USERS", 400, ShareMode::kDenyNone);
  first.Lock(2);
  EXPECT_EQ(ErrorOf([&] { second.Lock(2); }), platform::kPermissionDenied);
  second.Lock(1);
  second.Lock(3);
  first.Unlock(2);
  second.Lock(2);
}

TEST_F(RecordFiles, MissingDirectoryAndDenialsFailTheOpen) {
  EXPECT_EQ(ErrorOf([] { RecordFile f("C:\\NOSUCH\\USERS", 400); }), platform::kPathNotFound);
  RecordFile held("C:\\USERS", 400, ShareMode::kDenyAll);
  EXPECT_EQ(ErrorOf([] { RecordFile f("C:\\USERS", 400, ShareMode::kDenyNone); }),
            platform::kPermissionDenied);
}

}  // namespace
