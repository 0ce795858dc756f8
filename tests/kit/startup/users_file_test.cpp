/*
 * Reads, writes and updates single records of a binary users file and checks the result in the
 * door state and in the bytes on disk. UserFilePath, BbsKind and the 1-based UserRecord select the
 * record, so they must be set before a call; the record's fields then travel through the shared
 * state. A record that cannot be selected is reported through the status argument, while a locked
 * one raises a DosError. The tests of writing compare the whole file where they can, so a stray
 * change to a neighbouring record is caught as well.
 */
#include "kit/startup/users_file.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "platform/dos/file.h"
#include "platform/runtime/mbf.h"
#include "tests/kit/startup/drop_file_fixture.h"

namespace kit {
namespace {

using testing_support::Ending;

// Records of every byte value, seeded so runs repeat; each real carries
// mantissa bits an IEEE double cannot hold, or a zero exponent with junk.
std::string UsersFile(int records) {
  // The fixed seed makes the file the same in every run and in every call, so a test can build it
  // again and compare.
  std::mt19937 random(400);
  std::string bytes(kUserRecordLength * records, '\0');
  for (char& c : bytes)
    c = static_cast<char>(random() & 0xFF);
  for (int r = 0; r < records; ++r) {
    char* record = bytes.data() + r * kUserRecordLength;
    // The reals take 8 bytes with the exponent in the last one, hence the offset of 7. Both
    // exponents are set after the random fill, which would otherwise overwrite them.
    record[115 + 7] = static_cast<char>(0x90);  // a real of some 2^16
    record[208 + 7] = 0;                        // zero, whatever its mantissa says
  }
  return bytes;
}

class UsersFileTest : public testing_support::DropFileTest {
 protected:
  // The base class sets up first, as the values below go into the state it prepares.
  // ComputeLogoffMinute comes last because it works from MinutesAllowed.
  void SetUp() override {
    DropFileTest::SetUp();
    SetPresentationConstants();
    s().BaudRate = 1;  // local: messages go to the console only
    s().BbsKind = "PCB14";
    s().MinutesAllowed = 30;  // time for the messages to be printed
    ComputeLogoffMinute();
  }
  void UseUsersFile(const std::string& bytes) { s().UserFilePath = Put("USERS", bytes).string(); }
  // Rows 1 to 3 of the screen, one line end to a row, so an empty screen reads as three line ends.
  std::string Screen() { return testing_support::Text(machine().bios().screen(), 1, 3); }
};

TEST_F(UsersFileTest, ReadThenWriteReproducesTheRecord) {
  const std::string file = UsersFile(3);
  UseUsersFile(file);
  for (int32_t n : {1, 2, 3}) {
    SCOPED_TRACE(n);
    s().UserRecord = n;
    // A starting value other than 0 shows that success leaves the status alone. A caller must
    // therefore clear it before the call if it wants to test for 0 afterwards.
    int status = -7;
    ReadUserRecord(status);
    EXPECT_EQ(status, -7);
    WriteUserRecord(status);
    EXPECT_EQ(status, -7);
    // The records hold bits that the fields in the state cannot express, such as a mantissa under
    // a zero exponent. Writing back an unchanged record must still give the same bytes, and leave
    // the other two records alone.
    EXPECT_EQ(Get("USERS"), file);
  }
  EXPECT_EQ(Screen(), "\n\n\n");
}

TEST_F(UsersFileTest, FieldsOfARecord) {
  std::string record(kUserRecordLength, ' ');
  record.replace(0, 25, "HAROLD FENWICK           ");
  record.replace(25, 24, "Millbrook               ");
  record.replace(87, 6, "122026");
  record[107] = 120;  // security level
  // The count is stored low byte first: 0x39 is 57, and the 1 in the next byte adds 256, which
  // makes 313.
  record[108] = 0x39;
  record[109] = 0x01;  // 313 calls
  record[110] = 23;
  record[192] = 7;
  const platform::MbfDouble bytes = platform::EncodeMbfDouble(884736);
  record.replace(208, 8, std::string(bytes.begin(), bytes.end()));
  UseUsersFile(record);
  s().UserRecord = 1;
  int status = 0;
  ReadUserRecord(status);
  EXPECT_EQ(s().UserName, "HAROLD FENWICK           ");
  EXPECT_EQ(s().Caller.City, "Millbrook               ");
  // The file holds six characters of date, while the field in the state is 20 wide and is filled
  // up with blanks.
  EXPECT_EQ(s().Caller.LastDateOn, "122026              ");
  EXPECT_EQ(s().Caller.SecurityLevel, 120);
  EXPECT_EQ(s().Caller.TimesOn, 313);
  EXPECT_EQ(s().Caller.PageLength, 23);
  EXPECT_EQ(s().Caller.Conference, 7);
  EXPECT_EQ(s().Caller.TotalDownloadBytes, 884736);
}

TEST_F(UsersFileTest, WiderValuesAreClampedIntoTheirFields) {
  UseUsersFile(UsersFile(1));
  s().UserRecord = 1;
  int status = 0;
  ReadUserRecord(status);
  // One-byte fields hold 0 to 255, so 65535 and 256 become 255 and -3 becomes 0; without the clamp
  // 256 would be stored as 0. Two-byte fields are signed, so 100000 becomes 32767 and -40000
  // becomes -32768.
  s().Caller.SecurityLevel = 65535;
  s().Caller.TimesOn = 100000;
  s().Caller.PageLength = -3;
  s().Caller.Uploads = -40000;
  s().Caller.Conference = 256;
  s().Caller.LastDateOn = "12/20/2026";  // from a text drop file: first 6 written
  s().Caller.TotalUploadBytes = 1.5;
  WriteUserRecord(status);
  const std::string after = Get("USERS");
  // The cast matters where char is signed: the byte 0xFF would otherwise compare as -1.
  EXPECT_EQ(static_cast<uint8_t>(after[107]), 255);
  EXPECT_EQ(after.substr(108, 2), "\xFF\x7F");
  EXPECT_EQ(static_cast<uint8_t>(after[110]), 0);
  // The length is given because the first byte is zero and would end the string at once. The two
  // bytes are -32768, low byte first.
  EXPECT_EQ(after.substr(111, 2), std::string("\x00\x80", 2));
  EXPECT_EQ(static_cast<uint8_t>(after[192]), 255);
  EXPECT_EQ(after.substr(87, 6), "12/20/");
  const platform::MbfDouble real = platform::EncodeMbfDouble(1.5);
  EXPECT_EQ(after.substr(216, 8), std::string(real.begin(), real.end()));
}

TEST_F(UsersFileTest, StatusCodesAndTheirMessages) {
  const std::string file = UsersFile(2);
  // The order of the checks shows in the table: a missing path is reported even for another kind
  // of board, and the kind is checked before the file is opened. In the record messages a minus
  // sign takes the place of the blank, as in "Record-1".
  const struct {
    const char* what;
    std::string path;
    const char* kind;
    int32_t record;
    int status;
    std::string message;
  } cases[] = {
      {"no path", "", "PCB14", 1, kUsersFileNotSet,
       "Error: USERFILE$ not set to path and name of user file!"},
      {"no path, other kind", "", "DOORSYS", 1, kUsersFileNotSet,
       "Error: USERFILE$ not set to path and name of user file!"},
      {"other kind", "USERS", "DOORSYS", 1, kUsersFileNotPcboard, ""},
      {"PCBoard 12", "USERS", "PCB121", 1, kUsersFileNotPcboard, ""},
      {"missing", "NOUSERS", "PCB145", 1, kUsersFileNotFound, "Can't find users file!"},
      {"record 0", "USERS", "PCB14", 0, kUsersFileNoSuchRecord, "Record 0 is not in users file ( "},
      {"record -1", "USERS", "PCB14", -1, kUsersFileNoSuchRecord,
       "Record-1 is not in users file ( "},
      {"past the end", "USERS", "PCB14", 3, kUsersFileNoSuchRecord,
       "Record 3 is not in users file ( "},
  };
  for (bool writing : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << (writing ? " (write)" : " (read)"));
      // The reset also wipes what SetUp prepared, so the constants, the local speed and the time
      // allowed are set again for each case.
      TheDoorState() = DoorState{};
      SetPresentationConstants();
      s().BaudRate = 1;
      s().MinutesAllowed = 30;  // time for the messages to be printed
      ComputeLogoffMinute();
      // The machine is shared by all cases, so the screen is cleared to keep the last case's
      // message out of this one's check.
      machine().bios().screen() = platform::Screen{};
      Put("USERS", file);
      s().UserFilePath = c.path.empty() ? "" : (dir() / c.path).string();
      s().BbsKind = c.kind;
      s().UserRecord = c.record;
      // A marker for the later check: a call that fails must neither load a record into the state
      // nor touch the file. It reads back with blanks up to the width of 24.
      s().Caller.City = "unchanged";
      int status = 0;
      writing ? WriteUserRecord(status) : ReadUserRecord(status);
      EXPECT_EQ(status, c.status);
      const std::string line = testing_support::Line(machine().bios().screen(), 1);
      // Only the start of the line is compared, because the record messages go on with the path,
      // which differs from run to run and is looked for separately.
      EXPECT_EQ(line.substr(0, c.message.size()), c.message);
      if (c.status == kUsersFileNoSuchRecord) {
        EXPECT_NE(line.find(s().UserFilePath), std::string::npos);
      }
      if (!c.message.empty()) {
        EXPECT_EQ(testing_support::AttrAt(machine().bios().screen(), 1, 1), 0x0C);
      }
      EXPECT_EQ(s().Caller.City, "unchanged               ");
      EXPECT_EQ(Get("USERS"), file);
    }
  }
}

TEST_F(UsersFileTest, PartialLastRecordIsNotInTheFile) {
  // One byte short of two full records. Writing record 2 must be refused and must not fill up the
  // file to its full length.
  const std::string file = UsersFile(2).substr(0, 2 * kUserRecordLength - 1);
  UseUsersFile(file);
  s().UserRecord = 2;
  int status = 0;
  WriteUserRecord(status);
  EXPECT_EQ(status, kUsersFileNoSuchRecord);
  EXPECT_EQ(Get("USERS"), file);
}

TEST_F(UsersFileTest, ALockedRecordFailsAfterTheRetries) {
  UseUsersFile(UsersFile(3));
  s().MultiNode = 1;
  s().UserRecord = 2;
  // Another node holds record 2.
  platform::DosFile other(s().UserFilePath, platform::OpenMode::kRandom,
                          platform::ShareMode::kDenyNone);
  // The arguments are offset and length: record 2 begins one record length into the file.
  other.Lock(kUserRecordLength, kUserRecordLength);
  int status = 0;
  try {
    ReadUserRecord(status);
    FAIL() << "the locked record was read";
  } catch (const platform::DosError& error) {
    EXPECT_EQ(error.number, platform::kPermissionDenied);
  }
  // The read failed before any field was stored, so the name still holds the zero bytes of a new
  // state.
  EXPECT_EQ(s().UserName.View(), std::string(25, '\0'));
  // Record 3 is free.
  s().UserRecord = 3;
  ReadUserRecord(status);
  EXPECT_EQ(status, 0);
  other.Unlock(kUserRecordLength, kUserRecordLength);
}

TEST_F(UsersFileTest, AnUpdateChangesTheRecordUnderOneLock) {
  UseUsersFile(UsersFile(3));
  const std::string before = Get("USERS");
  s().UserRecord = 2;
  int status = 0;
  // The function runs between the read and the write, with the record already loaded into the
  // state, so it changes only what it needs to.
  UpdateUserRecord(status, [](DoorState& state) {
    state.Caller.TimesOn = 1234;
    state.Caller.City = "Upper Marsh";
  });
  EXPECT_EQ(status, 0);
  const std::string after = Get("USERS");
  // Record 2's two fields changed, every other byte as it was.
  std::string expected = before;
  const size_t at = kUserRecordLength;
  // 1234 is 0x04D2, so the file gets D2 and then 04.
  expected[at + 108] = static_cast<char>(1234 & 0xFF);
  expected[at + 109] = static_cast<char>(1234 >> 8);
  expected.replace(at + 25, 24, "Upper Marsh             ");
  EXPECT_EQ(after, expected);

  // A record that is not there: nothing changed, nothing run.
  s().UserRecord = 4;
  bool ran = false;
  UpdateUserRecord(status, [&](DoorState&) { ran = true; });
  // The record number is checked before the function is called, so a caller's change has no effect
  // on the state when there is no record to write.
  EXPECT_EQ(status, kUsersFileNoSuchRecord);
  EXPECT_FALSE(ran);
  EXPECT_EQ(Get("USERS"), after);
}

TEST_F(UsersFileTest, UpdatesOfManyNodesAtOnceAreNeverLost) {
  // Every node adds one to the times-on count of the same record, again
  // and again, all at the same time.
  constexpr int kNodes = 16;
  // With 16 nodes adding 40 each, the count must end at 640. A lower figure means that two nodes
  // read the same count and one overwrote the other's addition.
  constexpr int kUpdatesEach = 40;
  std::string file = UsersFile(2);
  // The count of record 2 starts at zero in place of random bytes, so the final figure is the
  // number of updates alone.
  file[kUserRecordLength + 108] = 0;
  file[kUserRecordLength + 109] = 0;
  UseUsersFile(file);
  s().MultiNode = 1;
  s().UserRecord = 2;
  std::vector<pid_t> nodes;
  for (int node = 0; node < kNodes; ++node) {
    // A forked child has its own copy of the door state. The nodes share nothing but the file, so
    // only the lock on the record can keep their updates apart.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int done = 0;
      // The limit on tries ends a child that never gets the lock, with exit code 1, where the
      // parent would otherwise wait forever.
      for (long tries = 0; done < kUpdatesEach && tries < 1000000; ++tries) {
        try {
          int status = 0;
          UpdateUserRecord(status, [](DoorState& state) { ++state.Caller.TimesOn; });
          // A child leaves through _exit so that it does not run the rest of the test or the
          // parent's clean-up. Code 2 is an unexpected status, 3 an error other than a held lock.
          if (status != 0) _exit(2);
          ++done;
        } catch (const platform::DosError& error) {
          if (error.number != platform::kPermissionDenied) _exit(3);  // locked: again
        }
      }
      _exit(done == kUpdatesEach ? 0 : 1);
    }
    nodes.push_back(pid);
  }
  // All children must have ended before the count is read. Each exit code is checked, so a node
  // that gave up is reported as such and not just as a low count.
  for (const pid_t pid : nodes) {
    int wait_status = 0;
    ASSERT_EQ(waitpid(pid, &wait_status, 0), pid);
    EXPECT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0) << wait_status;
  }
  int status = 0;
  ReadUserRecord(status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(s().Caller.TimesOn, kNodes * kUpdatesEach);
}

}  // namespace
}  // namespace kit
