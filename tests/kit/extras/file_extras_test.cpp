// The busy marker, the file-exists test and files opened by mode letter on
// channels: what reaches the disk, the screens, and the door's end.
#include "kit/extras/file_extras.h"

#include <gtest/gtest.h>

#include <string>

#include "kit/services/closing.h"
#include "platform/errors.h"
#include "platform/runtime/text_reader.h"
#include "tests/support/kit_fixture.h"

namespace kit {
namespace {

using testing_support::KitTest;

const std::string kSeq12 = "\x1b[0;1;31m";

class FileExtrasTest : public KitTest {
 protected:
  void SetUp() override {
    StartRemoteCaller();
    state().ClosingSequenceOff = 1;
  }

  // The DOS error number a call throws; 0 when it throws none.
  static int ErrorOf(const std::function<void()>& call) {
    try {
      call();
    } catch (const platform::DosError& e) {
      return e.number;
    }
    return 0;
  }
};

TEST_F(FileExtrasTest, BusyMarkerAbsentIsMadeWithOneLine) {
  state().BusyFileName = "BUSY.FLG";
  MarkDoorBusy();
  EXPECT_EQ(dir().Read("BUSY.FLG"), "Testdoor - Now Busy - Portico 2.0 - By Quillon\r\n");
  EXPECT_EQ(state().BusyFileCreated, 1);
  EXPECT_EQ(Received(), "");

  // The closing of the door takes it away again.
  ExpectClosed([] { CloseDoor(); });
  EXPECT_FALSE(dir().Exists("BUSY.FLG"));
}

TEST_F(FileExtrasTest, ABusyMarkerThatCannotBeMadeIsNotMarkedCreated) {
  state().BusyFileName = "NODIR\\BUSY.FLG";
  EXPECT_NE(ErrorOf([] { MarkDoorBusy(); }), 0);
  EXPECT_EQ(state().BusyFileCreated, 0);
  EXPECT_FALSE(dir().Exists("NODIR"));
}

struct BusyCase {
  std::string name;
  std::string made;  // the host name of the marker, relative to drive C
  bool directory;
};

const BusyCase kBusyCases[] = {
    {"BUSY.FLG", "BUSY.FLG", false},
    {"busy.flg", "BUSY.FLG", false},
    {"C:\\NODES\\BUSY.FLG", "NODES/BUSY.FLG", false},
    {"BUSYDIR", "BUSYDIR", true},
};

class BusyMarkerPresent : public FileExtrasTest, public ::testing::WithParamInterface<BusyCase> {};

TEST_P(BusyMarkerPresent, RefusesTheCallerAndLeavesTheMarker) {
  const BusyCase& c = GetParam();
  if (c.directory) {
    dir().MakeDir(c.made);
  } else {
    dir().Write(c.made, "other node\r\n");
  }
  state().BusyFileName = c.name;
  const std::string text = "Sorry, but Testdoor is in use by the other node.";
  EXPECT_EQ(ExpectClosed([] { MarkDoorBusy(); }), 0);
  EXPECT_EQ(ScreenLine(1), text);
  EXPECT_EQ(Attr(1, 1), 0x0C);
  EXPECT_EQ(Received(), kSeq12 + text + "\r\n");
  EXPECT_EQ(state().BusyFileCreated, 0);
  EXPECT_TRUE(dir().Exists(c.made));
  if (!c.directory) {
    EXPECT_EQ(dir().Read(c.made), "other node\r\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Names, BusyMarkerPresent, ::testing::ValuesIn(kBusyCases));

TEST_F(FileExtrasTest, FileExistsForFilesAndDirectories) {
  dir().Write("SCORES.DAT", "x");
  dir().Write("DOORS/BUSY.FLG", "x");
  struct Case {
    std::string name;
    int result;
  };
  const Case cases[] = {
      {"SCORES.DAT", -1},
      {"scores.dat", -1},
      {"DOORS", -1},
      {"DOORS\\BUSY.FLG", -1},
      {"C:\\DOORS\\BUSY.FLG", -1},
      {"*.DAT", -1},
      {"MISSING.DAT", 0},
      {"*.XYZ", 0},
      {"NODIR\\FILE.TXT", 0},
      {"DOORS\\MISSING.FLG", 0},
      {"Q:\\SCORES.DAT", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FileExists(c.name), c.result);
  }
}

TEST_F(FileExtrasTest, OpenByModeForAMissingInputFileWarnsAndOpensNothing) {
  EXPECT_EQ(OpenByMode("MISSING.TXT", "I", 0, 0), -1);
  const std::string text = "File not found - Please report to sysop!";
  EXPECT_EQ(ScreenLine(1), text);
  EXPECT_EQ(Attr(1, 1), 0x0C);
  EXPECT_EQ(Received(), kSeq12 + text + "\x07\r\n");
  EXPECT_FALSE(dir().Exists("MISSING.TXT"));
  // No channel was taken.
  EXPECT_EQ(OpenByMode("NEW.TXT", "O", 0, 0), 1);
}

TEST_F(FileExtrasTest, OpenByModeOpensTextFilesByLetter) {
  const int out = OpenByMode("NOTES.TXT", "O", 0, 0);
  EXPECT_EQ(out, 1);
  ChannelFile(out).Write("first\r\n");
  CloseChannel(out);

  const int append = OpenByMode("notes.txt", "A", 0, 0);
  EXPECT_EQ(append, 1);
  ChannelFile(append).Write("second\r\n");
  CloseChannel(append);
  EXPECT_EQ(dir().Read("NOTES.TXT"), "first\r\nsecond\r\n");

  const int in = OpenByMode("NOTES.TXT", "I", 0, 0);
  platform::TextReader reader(ChannelFile(in));
  EXPECT_EQ(reader.ReadLine(), "first");
  EXPECT_EQ(reader.ReadLine(), "second");
  EXPECT_TRUE(reader.AtEnd());
  CloseChannel(in);

  // "O" empties a file that is there.
  CloseChannel(OpenByMode("NOTES.TXT", "O", 0, 0));
  EXPECT_EQ(dir().Read("NOTES.TXT"), "");
}

TEST_F(FileExtrasTest, OpenByModeRecordsAndBytes) {
  const int records = OpenByMode("DATA.REC", "R", 0, 10);
  EXPECT_EQ(ChannelRecordLength(records), 10);
  PutRecord(records, 2, "abc");
  PutRecord(records, 1, "a record longer than ten");
  EXPECT_EQ(GetRecord(records, 2), "abc       ");
  EXPECT_EQ(GetRecord(records, 3), std::string(10, '\0'));
  EXPECT_EQ(ErrorOf([&] { GetRecord(records, 0); }), platform::kBadRecordNumber);
  CloseChannel(records);
  EXPECT_EQ(dir().Read("DATA.REC"), "a record labc       ");

  const int bytes = OpenByMode("DATA.REC", "B", 0, 0);
  platform::DosFile& file = ChannelFile(bytes);
  file.Seek(9);
  file.Write("L");
  CloseChannel(bytes);
  EXPECT_EQ(dir().Read("DATA.REC"), "a record Labc       ");

  EXPECT_EQ(ChannelRecordLength(OpenByMode("OTHER.REC", "R", 0, 0)), 128);
}

TEST_F(FileExtrasTest, ChannelsAreTheLowestFreeNumbers) {
  EXPECT_EQ(OpenByMode("A.TXT", "O", 0, 0), 1);
  EXPECT_EQ(OpenByMode("B.TXT", "O", 0, 0), 2);
  EXPECT_EQ(OpenByMode("C.TXT", "O", 0, 0), 3);
  CloseChannel(2);
  CloseChannel(2);
  EXPECT_EQ(OpenByMode("D.TXT", "O", 0, 0), 2);
  EXPECT_EQ(OpenByMode("E.TXT", "O", 0, 0), 4);
}

TEST_F(FileExtrasTest, AllChannelsInUse) {
  for (int i = 1; i <= 255; ++i)
    ASSERT_EQ(OpenByMode("NUL", "O", 0, 0), i);
  EXPECT_EQ(ErrorOf([] { OpenByMode("NUL", "O", 0, 0); }), 67);
  CloseChannel(17);
  EXPECT_EQ(OpenByMode("NUL", "O", 0, 0), 17);
}

TEST_F(FileExtrasTest, OtherLettersOpenNothingAndGiveTheFreeChannel) {
  for (const std::string letter : {"X", "o", "i", "", "IO"}) {
    SCOPED_TRACE(letter);
    EXPECT_EQ(OpenByMode("LETTER.TXT", letter, 0, 0), 1);
    EXPECT_EQ(ErrorOf([] { ChannelFile(1); }), 52);
    EXPECT_FALSE(dir().Exists("LETTER.TXT"));
  }
}

TEST_F(FileExtrasTest, SharedOnlyWhenAskedOnAMultiNodeSystem) {
  struct Case {
    int shared;
    int multi_node;
    bool others_may_open;
  };
  const Case cases[] = {{1, 1, true}, {0, 1, false}, {1, 0, false}, {0, 0, false}};
  dir().Write("SHARED.DAT", "data");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.shared) + " " + std::to_string(c.multi_node));
    state().MultiNode = c.multi_node;
    const int channel = OpenByMode("SHARED.DAT", "B", c.shared, 0);
    // Another node's door, opening the file shared.
    const int error = ErrorOf([] {
      platform::DosFile other("SHARED.DAT", platform::OpenMode::kBinary,
                              platform::ShareMode::kDenyNone);
    });
    EXPECT_EQ(error, c.others_may_open ? 0 : platform::kPermissionDenied);
    CloseChannel(channel);
  }
}

TEST_F(FileExtrasTest, AChannelWithoutAFile) {
  EXPECT_EQ(ErrorOf([] { ChannelFile(5); }), 52);
  EXPECT_EQ(ErrorOf([] { GetRecord(5, 1); }), 52);
  EXPECT_EQ(ErrorOf([] { PutRecord(5, 1, "x"); }), 52);
  EXPECT_EQ(ErrorOf([] { ChannelRecordLength(0); }), 52);
  CloseChannel(5);
}

TEST_F(FileExtrasTest, FailuresOfTheFileSystemReachTheDoor) {
  EXPECT_EQ(ErrorOf([] { OpenByMode("NODIR\\NEW.TXT", "O", 0, 0); }), platform::kPathNotFound);
  dir().MakeDir("ADIR");
  EXPECT_EQ(ErrorOf([] { OpenByMode("ADIR", "I", 0, 0); }), platform::kPathFileAccessError);
  // A failed open takes no channel.
  EXPECT_EQ(OpenByMode("NEW.TXT", "O", 0, 0), 1);
}

}  // namespace
}  // namespace kit
