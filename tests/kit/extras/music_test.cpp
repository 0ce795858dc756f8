// ANSI music: the music language's notes and timing, what the caller
// receives, and the console's beeps at their times on the machine clock.
#include "kit/extras/music.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/host/console.h"
#include "tests/support/kit_fixture.h"

namespace kit {
namespace {

using testing_support::KitTest;
using testing_support::Seconds;

// A console that someone watches (or not), noting when it beeps.
class ListeningConsole : public platform::ConsoleFrontEnd {
 public:
  ListeningConsole(platform::Machine& machine, bool headless)
      : machine_(machine), headless_(headless) {}
  bool IsHeadless() const override { return headless_; }
  void Beep() override { beeps.push_back(machine_.Now()); }
  bool RunEvents(int64_t) override { return false; }

  std::vector<int64_t> beeps;

 private:
  platform::Machine& machine_;
  bool headless_;
};

class MusicTest : public KitTest {
 protected:
  ListeningConsole& AttachConsole(bool headless = false) {
    auto console = std::make_unique<ListeningConsole>(machine(), headless);
    ListeningConsole& ref = *console;
    machine().AttachConsole(std::move(console));
    return ref;
  }
  // Idles the machine until `until`.
  void RunUntil(int64_t until) {
    while (Now() < until)
      machine().Idle();
  }
};

struct NoteCase {
  std::string text;
  double frequency;
  int64_t sound;
  int64_t silence;
};

TEST(MusicParse, NotesPitchesAndTimes) {
  // At the defaults (octave 4, quarter notes, tempo 120, normal) a note
  // lasts half a second and sounds for seven eighths of it.
  const NoteCase cases[] = {
      {"A", 880.00, 437500, 62500},
      {"O3A", 440.00, 437500, 62500},
      {"o3a", 440.00, 437500, 62500},
      {"O3C", 261.63, 437500, 62500},
      {"O3C#", 277.18, 437500, 62500},
      {"O3C+", 277.18, 437500, 62500},
      {"O3D-", 277.18, 437500, 62500},
      {"O3B#", 523.26, 437500, 62500},
      {"O0C-", 493.88 / 16, 437500, 62500},
      {"O6B", 493.88 * 8, 437500, 62500},
      {"N46", 440.00, 437500, 62500},
      {"N1", 261.63 / 8, 437500, 62500},
      {"N84", 493.88 * 8, 437500, 62500},
      {"N0", 0, 0, 500000},
      {"O3<A", 220.00, 437500, 62500},
      {"O3>A", 880.00, 437500, 62500},
      {"O0<A", 440.00 / 8, 437500, 62500},
      {"O6>A", 440.00 * 8, 437500, 62500},
      {"O3A8", 440.00, 218750, 31250},
      {"L8O3A", 440.00, 218750, 31250},
      {"O3A.", 440.00, 656250, 93750},
      {"O3A..", 440.00, 984375, 140625},
      {"T240O3A", 440.00, 218750, 31250},
      {"T255O3A1", 440.00, 823529, 117647},
      {"MLO3A", 440.00, 500000, 0},
      {"MSO3A", 440.00, 375000, 125000},
      {"MNO3A", 440.00, 437500, 62500},
      {"P4", 0, 0, 500000},
      {"P8.", 0, 0, 375000},
      {"MFT120O3A", 440.00, 437500, 62500},
      {"M T120 O3 A", 440.00, 437500, 62500},
      // Values out of range are passed over.
      {"O7A", 880.00, 437500, 62500},
      {"T31A", 880.00, 437500, 62500},
      {"T256A", 880.00, 437500, 62500},
      {"L0A", 880.00, 437500, 62500},
      {"L65A", 880.00, 437500, 62500},
      {"A65", 880.00, 437500, 62500},
      {"A0", 880.00, 437500, 62500},
      {"O99999999999A", 880.00, 437500, 62500},
  };
  for (const NoteCase& c : cases) {
    SCOPED_TRACE(c.text);
    MusicSettings settings;
    const std::vector<MusicNote> notes = ParseMusic(c.text, settings);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NEAR(notes[0].frequency, c.frequency, 0.01);
    EXPECT_EQ(notes[0].sound_micros, c.sound);
    EXPECT_EQ(notes[0].silence_micros, c.silence);
  }
}

TEST(MusicParse, WhatIsNotMusicGivesNoNotes) {
  for (const std::string text : {"", "X", "N85", "P0", "P65", "O", "T", "L", "MX", "H I J 9 ;"}) {
    SCOPED_TRACE(text);
    MusicSettings settings;
    EXPECT_TRUE(ParseMusic(text, settings).empty());
  }
}

TEST(MusicParse, SettingsCarryToTheNextString) {
  MusicSettings settings;
  ParseMusic("O2L8T60MSMB", settings);
  EXPECT_EQ(settings.octave, 2);
  EXPECT_EQ(settings.length, 8);
  EXPECT_EQ(settings.tempo, 60);
  EXPECT_EQ(settings.sounding_eighths, 6);
  EXPECT_TRUE(settings.background);
  const std::vector<MusicNote> notes = ParseMusic("AMLMFC", settings);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_NEAR(notes[0].frequency, 220.00, 0.01);
  EXPECT_EQ(notes[0].sound_micros, 375000);
  EXPECT_EQ(notes[1].sound_micros, 500000);
  EXPECT_FALSE(settings.background);
}

TEST(MusicParse, NotesInOrder) {
  MusicSettings settings;
  const std::vector<MusicNote> notes = ParseMusic("O3CP4E", settings);
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_NEAR(notes[0].frequency, 261.63, 0.01);
  EXPECT_EQ(notes[1].frequency, 0);
  EXPECT_NEAR(notes[2].frequency, 329.63, 0.01);
}

TEST_F(MusicTest, TheCallerGetsTheMusicSequenceOnly) {
  StartRemoteCaller();
  SendAnsiMusic("MFT120O3CDE", Yes);
  EXPECT_EQ(Received(), "\x1b[MFT120O3CDE\x0c");
  EXPECT_EQ(ScreenLine(1), "");
  EXPECT_EQ(state().LocalPrintOff, 0);
}

TEST_F(MusicTest, NothingWithoutAnsiTextOrFlag) {
  struct Case {
    int ansi;
    std::string text;
    int flag;
  };
  const Case cases[] = {{0, "CDE", 1}, {1, "", 1}, {1, "CDE", 0}, {1, "CDE", 2}, {1, "CDE", -1}};
  StartRemoteCaller();
  ListeningConsole& console = AttachConsole();
  state().PageBell = -1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " " + std::to_string(c.ansi) + " " + std::to_string(c.flag));
    state().AnsiMode = c.ansi;
    SendAnsiMusic(c.text, c.flag);
    EXPECT_EQ(Received(), "");
    EXPECT_TRUE(console.beeps.empty());
    EXPECT_EQ(Now(), 0);
  }
}

TEST_F(MusicTest, WithThePageBellOnTheConsoleBeepsEachNoteAtItsTime) {
  StartLocalCaller();
  ListeningConsole& console = AttachConsole();
  state().PageBell = -1;
  SendAnsiMusic("MFT120O3CDP4E", Yes);
  EXPECT_EQ(console.beeps, (std::vector<int64_t>{0, Seconds(0.5), Seconds(1.5)}));
  EXPECT_EQ(Now(), Seconds(2));
}

TEST_F(MusicTest, WithThePageBellOffNothingPlays) {
  StartLocalCaller();
  ListeningConsole& console = AttachConsole();
  state().PageBell = 0;
  SendAnsiMusic("CDE", Yes);
  EXPECT_TRUE(console.beeps.empty());
  EXPECT_EQ(Now(), 0);
}

TEST_F(MusicTest, NothingPlaysHeadlessOrWithoutAConsole) {
  StartLocalCaller();
  state().PageBell = -1;
  SendAnsiMusic("CDE", Yes);
  EXPECT_EQ(Now(), 0);
  ListeningConsole& console = AttachConsole(true);
  SendAnsiMusic("CDE", Yes);
  PlayMusic("CDE");
  RunUntil(Seconds(3));
  EXPECT_TRUE(console.beeps.empty());
}

TEST_F(MusicTest, BackgroundMusicPlaysWhileTheDoorGoesOn) {
  StartLocalCaller();
  ListeningConsole& console = AttachConsole();
  PlayMusic("MBO3CDE");
  EXPECT_EQ(Now(), 0);
  RunUntil(Seconds(2));
  EXPECT_EQ(console.beeps, (std::vector<int64_t>{0, Seconds(0.5), Seconds(1)}));

  // The mode stays for the next string; music after music waits its turn.
  PlayMusic("C");
  PlayMusic("D");
  EXPECT_EQ(Now(), Seconds(2));
  RunUntil(Seconds(4));
  EXPECT_EQ(console.beeps.size(), 5u);
  EXPECT_EQ(console.beeps[4], Seconds(2.5));
}

TEST_F(MusicTest, BackgroundMusicWaitsWhileMoreThan32NotesAreToCome) {
  StartLocalCaller();
  ListeningConsole& console = AttachConsole();
  PlayMusic("MB" + std::string(40, 'C'));
  EXPECT_EQ(Now(), Seconds(3.5));
  EXPECT_EQ(console.beeps.size(), 8u);
}

TEST_F(MusicTest, ForegroundMusicWaitsForTheBackgroundNotesToo) {
  StartLocalCaller();
  ListeningConsole& console = AttachConsole();
  PlayMusic("MBCD");
  PlayMusic("MFE");
  EXPECT_EQ(console.beeps, (std::vector<int64_t>{0, Seconds(0.5), Seconds(1)}));
  EXPECT_EQ(Now(), Seconds(1.5));
}

}  // namespace
}  // namespace kit
