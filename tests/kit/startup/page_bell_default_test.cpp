// PORTICO_PAGE_BELL: the page bell of the drop files that hold none.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/services/console_feed.h"
#include "kit/services/status_bar.h"
#include "kit/services/sysop_events.h"
#include "kit/startup/door32_drop_file.h"
#include "kit/startup/drop_file_reader.h"
#include "kit/startup/text_drop_files.h"
#include "tests/kit/startup/drop_file_fixture.h"

namespace kit {
namespace {

using testing_support::DosLines;
using testing_support::Ending;
using testing_support::Lines;

class PageBellDefaultTest : public testing_support::DropFileTest {
 protected:
  // The environment belongs to the whole process and outlives a test, so the value from outside is
  // kept here and put back in TearDown. It is copied into a string because a later setenv may make
  // the pointer from getenv invalid.
  void SetUp() override {
    DropFileTest::SetUp();
    if (const char* old = std::getenv(kVariable)) old_ = old;
  }
  void TearDown() override {
    // An empty optional means that the variable was not set before, and null makes SetValue unset
    // it again. An empty string would not be the same state.
    SetValue(old_ ? old_->c_str() : nullptr);
    DropFileTest::TearDown();
  }
  static void SetValue(const char* value) {
    if (value != nullptr) {
      setenv(kVariable, value, 1);
    } else {
      unsetenv(kVariable);
    }
  }

  // A local caller of each kind, so that no port is needed.
  struct Kind {
    const char* name;
    void (*read)();
    std::string bytes;
  };
  static std::string Edited(const std::string& bytes,
                            const std::vector<std::pair<int, std::string>>& edits) {
    // Line numbers count from 1 as in descriptions of the drop files, hence the minus one. `at`
    // throws if the fixture has fewer lines than an edit asks for.
    std::vector<std::string> lines = Lines(bytes);
    for (const auto& [line, text] : edits)
      lines.at(line - 1) = text;
    return DosLines(lines);
  }
  static std::vector<Kind> KindsWithoutABell() {
    return {
        {"CALLINFO.BBS", ReadCallInfo,
         Edited(testing_support::Fixture("callinfo/CALLINFO.BBS"), {{28, "LOCAL"}})},
        {"DORINFO1.DEF", ReadDorInfo,
         Edited(testing_support::Fixture("dorinfo/DORINFO1.DEF"), {{5, "0 BAUD,N,8,1"}})},
        {"door32.sys", ReadDoor32,
         testing_support::ReadFile(std::filesystem::path(PORTICO_FIXTURES) /
                                   "door32/local/door32.sys")},
    };
  }
  static std::string DoorSys(const char* page_bell) {
    return Edited(testing_support::Fixture("doorsys/DOOR.SYS"), {{1, "COM0:"}, {8, page_bell}});
  }
  void UseDropFile(const std::string& name, const std::string& bytes) {
    // The fresh state keeps a case from passing on the bell or the caller's name of the one
    // before. The path is set afterwards, since the reset would clear it.
    TheDoorState() = DoorState{};
    s().DropFilePath = Put(name, bytes).string();
  }

  static constexpr const char* kVariable = "PORTICO_PAGE_BELL";
  std::optional<std::string> old_;
};

TEST_F(PageBellDefaultTest, TheVariableGivesTheBellOfFilesThatHoldNone) {
  using platform::PageBellChoice;
  // -1 is on and 0 is off. `off` and `auto` both start at 0, so the choice column is needed to
  // tell them apart. Upper and lower case count the same, and an empty value means auto, like an
  // unset one.
  const struct {
    const char* value;  // null: unset
    int32_t page_bell;
    PageBellChoice choice;
  } cases[] = {
      {nullptr, 0, PageBellChoice::kAuto}, {"on", -1, PageBellChoice::kOn},
      {"ON", -1, PageBellChoice::kOn},     {"On", -1, PageBellChoice::kOn},
      {"off", 0, PageBellChoice::kOff},    {"OFF", 0, PageBellChoice::kOff},
      {"", 0, PageBellChoice::kAuto},      {"Auto", 0, PageBellChoice::kAuto},
  };
  for (const Kind& kind : KindsWithoutABell()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(kind.name) + " " + (c.value ? c.value : "(unset)"));
      SetValue(c.value);
      UseDropFile(kind.name, kind.bytes);
      const Ending end = Run(kind.read);
      ASSERT_FALSE(end.exit_code) << end.stderr_text;
      // Nobody hears a page here, so `auto` starts off.
      EXPECT_EQ(s().PageBell, c.page_bell);
      EXPECT_EQ(s().PageBellFollowsListeners, c.choice == PageBellChoice::kAuto);
      EXPECT_EQ(s().CallerAlarm, 0);
      EXPECT_EQ(PageBellDefault(), c.choice);
    }
  }
}

// A listener that brings pages to the sysop, as a watching viewer does.
class Hearing : public SysopEventListener {
 public:
  void OnSysopEvent(const SysopEventInfo&) override {}
  bool ReachesSysop() const override { return true; }
};

TEST_F(PageBellDefaultTest, AutoRingsWhileSomebodyHearsUntilTheSysopChooses) {
  SetValue("auto");
  const Kind kind = KindsWithoutABell().front();
  UseDropFile(kind.name, kind.bytes);
  ASSERT_FALSE(Run(kind.read).exit_code);
  EXPECT_EQ(s().PageBell, 0);
  Hearing hearing;
  AddSysopEventListener(&hearing);
  // RefreshPageBell returns true only when it changed the bell: the first call turns it on, and
  // the second finds nothing to do.
  EXPECT_TRUE(RefreshPageBell());
  EXPECT_EQ(s().PageBell, -1);
  EXPECT_FALSE(RefreshPageBell());
  // The listener is a local object registered by its address, so it has to be removed before the
  // test ends.
  RemoveSysopEventListener(&hearing);
  EXPECT_TRUE(RefreshPageBell());
  EXPECT_EQ(s().PageBell, 0);
  // F4: the sysop's own choice stays, whoever listens.
  HandleSysopKey(std::string("\0\x3E", 2));
  EXPECT_EQ(s().PageBell, -1);
  EXPECT_FALSE(s().PageBellFollowsListeners);
  // Nobody is listening now, so a bell that still followed the listeners would go back to 0 here.
  EXPECT_FALSE(RefreshPageBell());
  EXPECT_EQ(s().PageBell, -1);
}

TEST_F(PageBellDefaultTest, ADropFileWithABellKeepsItsOwn) {
  // Each row sets the variable to the opposite of what the file says, so a reader that took the
  // variable would fail.
  const struct {
    const char* in_file;
    const char* value;
    int32_t page_bell;
  } cases[] = {{"-1", "off", -1}, {"Y", "off", -1}, {"0", "on", 0}, {"N", "on", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.in_file) + " " + c.value);
    SetValue(c.value);
    UseDropFile("DOOR.SYS", DoorSys(c.in_file));
    ASSERT_FALSE(Run(ReadDoorSys).exit_code);
    EXPECT_EQ(s().PageBell, c.page_bell);
  }
}

TEST_F(PageBellDefaultTest, ABadValueStopsStartUpForEveryKind) {
  std::vector<Kind> kinds = KindsWithoutABell();
  // DOOR.SYS holds its own bell and would not need the variable, yet a bad value must stop it too.
  kinds.push_back({"DOOR.SYS", ReadDoorSys, DoorSys("-1")});
  for (const Kind& kind : kinds) {
    // The value is not trimmed, so `on ` with a blank is bad. The numbers are refused as well,
    // although the door state itself holds -1 for on.
    for (const char* value : {"yes", "1", "-1", "on ", "bell"}) {
      SCOPED_TRACE(std::string(kind.name) + " " + value);
      SetValue(value);
      UseDropFile(kind.name, kind.bytes);
      const Ending end = Run(kind.read);
      ASSERT_TRUE(end.exit_code);
      EXPECT_EQ(*end.exit_code, 0);
      EXPECT_EQ(end.stderr_text, std::string("PORTICO_PAGE_BELL: bad value \"") + value +
                                     "\": use on, off or auto\n");
      EXPECT_EQ(testing_support::AttrAt(machine().bios().screen(), 1, 1), 0x0C);  // light red
      EXPECT_EQ(s().CallerName, "");  // the drop file was not read
      // The next message is looked for in row 1 again, so the screen has to start empty.
      machine().bios().screen() = platform::Screen{};
    }
  }
}

}  // namespace
}  // namespace kit
