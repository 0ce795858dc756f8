#include "platform/dos/settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace {

using platform::DosSettings;
using platform::ParseDriveMap;
using platform::ReadDosSettings;

TEST(DriveMap, ParsesLettersAndDirectories) {
  std::array<std::string, 26> drives{};
  std::string problem;
  ASSERT_TRUE(ParseDriveMap("C=/srv/bbs,d=/mnt/d/", drives, problem)) << problem;
  EXPECT_EQ(drives[2], "/srv/bbs");
  EXPECT_EQ(drives[3], "/mnt/d");
  EXPECT_EQ(drives[0], "");
  ASSERT_TRUE(ParseDriveMap("", drives, problem));
  EXPECT_EQ(drives[2], "");
  ASSERT_TRUE(ParseDriveMap("Z=/", drives, problem));
  EXPECT_EQ(drives[25], "/");
}

TEST(DriveMap, RefusesBadEntriesAndKeepsTheOldMap) {
  for (const char* text : {"C", "C=", "C:/srv", "=/srv", "1=/srv", "C=/a,,D=/b", "C=/a,",
                           "C=/a,c=/b", "CC=/a", "\xff=/x"}) {
    SCOPED_TRACE(text);
    std::array<std::string, 26> drives{};
    drives[4] = "/old";
    std::string problem;
    EXPECT_FALSE(ParseDriveMap(text, drives, problem));
    EXPECT_FALSE(problem.empty());
    EXPECT_EQ(drives[4], "/old");
    EXPECT_EQ(drives[2], "");
  }
}

class DosEnvironment : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const char* name :
         {"PORTICO_DRIVES", "PORTICO_LPT1", "PORTICO_LPT2", "PORTICO_LPT3", "PORTICO_SHARE"})
      unsetenv(name);
  }
};

TEST_F(DosEnvironment, DefaultsSuitAPlainInstall) {
  DosSettings settings;
  platform::ErrorLines errors;
  EXPECT_TRUE(ReadDosSettings(settings, errors));
  EXPECT_EQ(errors.str(), "");
  EXPECT_TRUE(settings.share);
  EXPECT_EQ(settings.printers[0], "/dev/lp0");
  EXPECT_EQ(settings.printers[2], "/dev/lp2");
  EXPECT_FALSE(settings.printer_named[0]);
  for (const std::string& d : settings.drives)
    EXPECT_EQ(d, "");
}

TEST_F(DosEnvironment, ReadsEachVariable) {
  setenv("PORTICO_DRIVES", "C=/srv/bbs", 1);
  setenv("PORTICO_LPT2", "/tmp/printer.txt", 1);
  setenv("PORTICO_SHARE", "0", 1);
  DosSettings settings;
  platform::ErrorLines errors;
  EXPECT_TRUE(ReadDosSettings(settings, errors));
  EXPECT_EQ(settings.drives[2], "/srv/bbs");
  EXPECT_EQ(settings.printers[1], "/tmp/printer.txt");
  EXPECT_TRUE(settings.printer_named[1]);
  EXPECT_FALSE(settings.printer_named[0]);
  EXPECT_FALSE(settings.share);
}

TEST_F(DosEnvironment, BadValuesAreReportedWithTheVariablesName) {
  setenv("PORTICO_DRIVES", "C:/srv/bbs", 1);
  setenv("PORTICO_SHARE", "yes", 1);
  DosSettings settings;
  platform::ErrorLines errors;
  EXPECT_FALSE(ReadDosSettings(settings, errors));
  EXPECT_NE(errors.str().find("PORTICO_DRIVES:"), std::string::npos) << errors.str();
  EXPECT_NE(errors.str().find("PORTICO_SHARE:"), std::string::npos) << errors.str();
  EXPECT_TRUE(settings.share);
  EXPECT_EQ(settings.drives[2], "");
}

}  // namespace
