// Closing the door: the closing sequence and its absence, the single
// write-back, the port, the sharing retry count, the busy marker, the exit
// code; the lost-carrier reaction at a write, a key read and a pause; and
// the timed pause, also across midnight.
#include "kit/services/closing.h"

#include <gtest/gtest.h>

#include <string>

#include "drivers/dos_helpers.h"
#include "drivers/serial.h"
#include "kit/services/input.h"
#include "kit/services/output.h"
#include "kit/startup/door_state.h"
#include "platform/dos/dos.h"
#include "tests/support/kit_fixture.h"
#include "tests/support/screen_text.h"

namespace kit {
namespace {

using testing_support::KitTest;
using testing_support::Seconds;

const std::string kEsc = "\x1b";

// The closing sequence as an ANSI caller receives it.
const std::string kClosingSequence = kEsc + "[0;1;32mClosing Door " +              //
                                     kEsc + "[0;1;35m. . . " +                     //
                                     kEsc + "[0;1;31mClick!\r\n" +                 //
                                     kEsc + "[0;1;33mReturning you to PCBoard " +  //
                                     kEsc + "[0;1;35m. . . " + kEsc + "[0;1;37mPlease wait " +
                                     kEsc + "[0;1;35m. . .\r\n";

// Write-backs are counted by the report each one gives on the console for a
// drop file that is not there.
class ClosingTest : public KitTest {
 protected:
  // No test of this fixture creates DOOR.SYS, so each write-back fails and leaves the one report
  // that WriteBacks() counts.
  void SetUp() override {
    StartRemoteCaller();
    state().BbsKind = "DOORSYS";
    state().DropFilePath = "DOOR.SYS";
  }
  // Reports of several closings add up while they stay on the console, so a test that closes three
  // times expects 3.
  int WriteBacks() {
    int reports = 0;
    for (int n = 1; n <= 23; ++n) {
      if (ScreenLine(n).find("Could not write back ( DOOR.SYS )!") != std::string::npos) ++reports;
    }
    return reports;
  }
  // The port's state as the driver reports it: 0 while it is open.
  int PortStatus() {
    int16_t port = 1, count = 0, status = 0;
    // The call is made for the status alone; the count of waiting bytes is not used.
    drivers::ComRxCount(port, count, status);
    return status;
  }
  int Occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
      ++n;
    return n;
  }
};

TEST_F(ClosingTest, ShowsTheClosingSequenceWritesBackAndClosesThePort) {
  // Has to be switched on before the close, because the pauses are judged by the moment at which
  // each byte was sent.
  line().RecordSendTimes(&machine());
  EXPECT_EQ(ExpectClosed([] { CloseDoor(); }), 0);
  EXPECT_EQ(Received(), kClosingSequence);
  EXPECT_EQ(ScreenLine(1), "Closing Door . . . Click!");
  EXPECT_EQ(ScreenLine(2), "Returning you to PCBoard . . . Please wait . . .");
  // Runs of attribute and length: 13 columns of text, 6 of dots, 6 of Click! and 55 untouched ones
  // make up the 80.
  EXPECT_EQ(testing_support::AttrRuns(screen(), 1), "0Ax13 0Dx6 0Cx6 07x55");
  EXPECT_EQ(testing_support::AttrRuns(screen(), 2), "0Ex25 0Dx6 0Fx12 0Dx5 07x32");
  EXPECT_EQ(WriteBacks(), 1);
  EXPECT_NE(PortStatus(), 0);

  // A pause of a second before each dot: the clock started on a whole
  // second, so each dot comes exactly a second after the text before it.
  const std::string& sent = line().sent();
  const auto times = line().send_times();
  // Text and times run in parallel, so a position found in the sent text is also the index of its
  // time.
  auto time_of = [&](size_t at) { return times.at(at); };
  const size_t first_dot = sent.find(". ");
  EXPECT_EQ(time_of(sent.find("Closing")), 0);
  EXPECT_EQ(time_of(first_dot), Seconds(1));
  // The search goes on 2 past the first dot, behind the dot and its blank.
  EXPECT_EQ(time_of(sent.find(". ", first_dot + 2)), Seconds(2));
  // The third dot comes at second 3, and Click! follows it without a pause of its own.
  EXPECT_EQ(time_of(sent.find("Click!")), Seconds(3));
}

TEST_F(ClosingTest, WithTheSequenceOffTheCallerSeesNothing) {
  state().ClosingSequenceOff = 1;
  EXPECT_EQ(ExpectClosed([] { CloseDoor(); }), 0);
  EXPECT_EQ(Received(), "");
  // Only the write-back's report is on the console.
  EXPECT_EQ(ScreenLine(1).rfind("Could not write back", 0), 0u);
  EXPECT_EQ(ScreenLine(2), "");
  EXPECT_EQ(Now(), 0) << "no pauses";
  EXPECT_EQ(WriteBacks(), 1);
  EXPECT_NE(PortStatus(), 0);
}

TEST_F(ClosingTest, PortNameComZeroLeavesThePortAlone) {
  state().PortName = "COM0:";
  state().ClosingSequenceOff = 1;
  EXPECT_EQ(ExpectClosed([] { CloseDoor(); }), 0);
  // Status 0 means the port is still open. Only the port is skipped; the drop file is written back
  // as usual.
  EXPECT_EQ(PortStatus(), 0);
  EXPECT_EQ(WriteBacks(), 1);
}

TEST_F(ClosingTest, TheExitCodeADoorSetComesThrough) {
  int16_t code = 7;
  drivers::SetExitCode(code);
  state().ClosingSequenceOff = 1;
  EXPECT_EQ(ExpectClosed([] { CloseDoor(); }), 7);
}

TEST_F(ClosingTest, MultiNodePutsTheSharingRetryCountBack) {
  int16_t retries = 5, pause = 2;
  drivers::SetShareRetry(retries, pause);
  state().ClosingSequenceOff = 1;
  // The order matters: 0 has to come first, as it expects the 5 and 2 set above, and the close
  // with 1 replaces them by 3 retries and a pause of 1.
  for (const int multi_node : {0, 1}) {
    SCOPED_TRACE(multi_node);
    state().MultiNode = multi_node;
    ExpectClosed([] { CloseDoor(); });
    EXPECT_EQ(machine().dos().share_retries(), multi_node ? 3 : 5);
    EXPECT_EQ(machine().dos().share_pause(), multi_node ? 1 : 2);
  }
}

TEST_F(ClosingTest, RemovesTheBusyMarkerItCreated) {
  dir().Write("BUSY.1", "busy");
  dir().Write("OTHER.1", "busy");
  state().ClosingSequenceOff = 1;
  // The name is given in small letters while the file has capitals; it is found all the same, as
  // DOS names do not depend on case.
  state().BusyFileName = "busy.1";
  state().BusyFileCreated = 1;
  ExpectClosed([] { CloseDoor(); });
  EXPECT_FALSE(dir().Exists("BUSY.1"));
  // The close clears the flag. The next close relies on this, because the flag is what decides
  // whether OTHER.1 is deleted.
  EXPECT_EQ(state().BusyFileCreated, 0);

  // A marker not created here stays; one already gone does not stop the end.
  state().BusyFileName = "OTHER.1";
  ExpectClosed([] { CloseDoor(); });
  EXPECT_TRUE(dir().Exists("OTHER.1"));
  state().BusyFileName = "GONE.1";
  state().BusyFileCreated = 1;
  EXPECT_EQ(ExpectClosed([] { CloseDoor(); }), 0);
  EXPECT_EQ(WriteBacks(), 3);
}

TEST_F(ClosingTest, CarrierLostAtAWrite) {
  line().SetCarrier(false);
  machine().RunEvents();  // the driver hears of it
  EXPECT_EQ(ExpectClosed([] { PrintColour("Hello", No, Yes, Yellow); }), 0);
  EXPECT_EQ(Received(), "") << "nothing reaches the port after the loss";
  EXPECT_EQ(state().BaudRate, 1);
  EXPECT_EQ(ScreenLine(1), "");
  EXPECT_EQ(ScreenLine(2), "Carrier Dropped...");
  EXPECT_EQ(Attr(2, 1), 0x0C);
  // The closing sequence goes on on the console alone.
  EXPECT_EQ(ScreenLine(3), "Closing Door . . . Click!");
  EXPECT_EQ(WriteBacks(), 1);
}

TEST_F(ClosingTest, CarrierLostAtAKeyRead) {
  line().DropCarrierAt(Now() + Seconds(10));
  state().ClosingSequenceOff = 1;
  EXPECT_EQ(ExpectClosed([] { InputLine("Name? ", 0, 0, Yellow); }), 0);
  // The prompt went out before the loss and ends the caller's output; the message about the
  // carrier is for the console only.
  EXPECT_EQ(Received(), kEsc + "[0;1;33mName? " + kEsc + "[0;1;36m");
  EXPECT_EQ(state().BaudRate, 1);
  EXPECT_EQ(ScreenLine(2), "Carrier Dropped...");
  EXPECT_GE(Now(), Seconds(10));
  // Waiting for a key keeps looking at the carrier, so the loss is noticed within a second and not
  // at the next key.
  EXPECT_LT(Now(), Seconds(11));
  EXPECT_EQ(WriteBacks(), 1);
}

TEST_F(ClosingTest, CarrierLostAtAKeyReaderCalledDirectly) {
  for (int reader = 0; reader < 2; ++reader) {
    SCOPED_TRACE(reader);
    // The reader before has closed the door and lost its carrier, so each one starts with a new
    // caller.
    StartRemoteCaller();
    state().ClosingSequenceOff = 1;
    line().SetCarrier(false);
    machine().RunEvents();
    ExpectClosed([reader] {
      // One reader only asks how many keys wait and the other takes a key; either call alone has
      // to notice the loss.
      int count = 0;
      std::string key;
      if (reader == 0) RemoteKeyCount(count);
      if (reader == 1) ReadRemoteKey(key);
    });
    EXPECT_EQ(state().BaudRate, 1);
    EXPECT_EQ(ScreenLine(2), "Carrier Dropped...");
  }
}

TEST_F(ClosingTest, CarrierLostAtAPause) {
  line().DropCarrierAt(Now() + Seconds(2.5));
  state().ClosingSequenceOff = 1;
  EXPECT_EQ(ExpectClosed([] { DelaySeconds(10); }), 0);
  // The pause breaks off at the moment of the loss, neither at the next whole second nor after the
  // full ten.
  EXPECT_EQ(Now(), Seconds(2.5));
  EXPECT_EQ(state().BaudRate, 1);
  EXPECT_EQ(ScreenLine(2), "Carrier Dropped...");
  EXPECT_EQ(WriteBacks(), 1);
}

TEST_F(ClosingTest, CarrierLostInsideTheClosingSequence) {
  // Lost during the pause before the second dot.
  line().DropCarrierAt(Now() + Seconds(1.5));
  EXPECT_EQ(ExpectClosed([] { CloseDoor(); }), 0);
  EXPECT_EQ(Received(), kEsc + "[0;1;32mClosing Door " + kEsc + "[0;1;35m. ");
  EXPECT_EQ(state().BaudRate, 1);
  // The rest of the sequence is shown on the console only, from where the
  // loss interrupted it.
  EXPECT_EQ(ScreenLine(1), "Closing Door .");
  EXPECT_EQ(ScreenLine(2), "Carrier Dropped...");
  // The two dots still due appear here, which shows that the sequence is continued and not begun
  // again.
  EXPECT_EQ(ScreenLine(3), ". . Click!");
  EXPECT_EQ(ScreenLine(4), "Returning you to PCBoard . . . Please wait . . .");
  // The loss is noticed inside a close that is already running and must not lead to a second
  // write-back.
  EXPECT_EQ(WriteBacks(), 1);
}

TEST_F(ClosingTest, TheDoorsLostCarrierRoutineRunsOnceBeforeTheClose) {
  int runs = 0;
  // Starts at -1 so that a routine that did not run cannot be mistaken for one that saw no
  // write-back.
  int write_backs_seen = -1;
  OnLostCarrier([&] {
    ++runs;
    write_backs_seen = WriteBacks();
  });
  line().DropCarrierAt(Now() + Seconds(2.5));
  EXPECT_EQ(ExpectClosed([] { DelaySeconds(10); }), 0);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(write_backs_seen, 0) << "run before the drop file is written back";
  EXPECT_EQ(WriteBacks(), 1);
}

TEST_F(ClosingTest, TheLostCarrierRoutineDoesNotRunWhenTheDoorIsClosingAlready) {
  int runs = 0;
  OnLostCarrier([&] { ++runs; });
  line().DropCarrierAt(Now() + Seconds(1.5));  // inside the closing sequence
  EXPECT_EQ(ExpectClosed([] { CloseDoor(); }), 0);
  EXPECT_EQ(ScreenLine(2), "Carrier Dropped...");
  // The message shows that the loss was noticed, so the count of 0 means the routine was passed
  // over and not that nothing happened.
  EXPECT_EQ(runs, 0);
}

TEST_F(ClosingTest, TimeUpClosesOnceWithTheWholeSequence) {
  // The time stays used up while the notice and the closing sequence are printed. Each must appear
  // once, so this output may not set off another time-up.
  SetMinutesLeft(0);
  EXPECT_EQ(ExpectClosed([] { PrintColour("Hello", No, Yes, White); }), 0);
  const std::string received = Received();
  EXPECT_EQ(Occurrences(received, "Sorry, but your time is up!"), 1);
  EXPECT_EQ(Occurrences(received, "Closing Door"), 1);
  EXPECT_EQ(received.substr(received.size() - kClosingSequence.size()), kClosingSequence);
  EXPECT_EQ(WriteBacks(), 1);
}

TEST_F(ClosingTest, ADoorInTheSameProcessClosesAfreshAfterAnEnd) {
  line().DropCarrierAt(Now() + Seconds(1.5));
  ExpectClosed([] { CloseDoor(); });
  StartRemoteCaller();
  // Drops what the first door sent, so the comparison covers the second one alone.
  TakeReceived();
  EXPECT_EQ(ExpectClosed([] { CloseDoor(); }), 0);
  // The first door ended in the middle of the sequence with its carrier lost. The whole sequence
  // here shows that neither state is left over.
  EXPECT_EQ(Received(), kClosingSequence);
}

class LocalClosingTest : public KitTest {
 protected:
  void SetUp() override { StartLocalCaller(); }
};

TEST_F(LocalClosingTest, EndsWithoutTheDriverAndWritesTheDropFileBack) {
  // Thirty lines, the first naming COM0: and each other holding its own number, so any line that
  // is rewritten stands out.
  std::string door_sys;
  for (int n = 1; n <= 30; ++n)
    door_sys += (n == 1 ? std::string("COM0:") : std::to_string(n)) + "\r\n";
  dir().Write("DOOR.SYS", door_sys);
  state().BbsKind = "DOORSYS";
  state().DropFilePath = "DOOR.SYS";
  EXPECT_EQ(ExpectClosed([] { CloseDoor(); }), 0);
  EXPECT_EQ(ScreenLine(1), "Closing Door . . . Click!");
  // This line would hold the report of a failed write-back.
  EXPECT_EQ(ScreenLine(3), "");
  const std::string written = dir().Read("DOOR.SYS");
  EXPECT_NE(written, door_sys);
  // The line ends on both sides make sure that the name fills a line of its own.
  EXPECT_NE(written.find("\r\nJohn Doe\r\n"), std::string::npos) << written;
}

// A pause counts the changes of the clock's second, so the first one is only the rest of the
// second it starts in: from +0.9, three seconds last 0.1 + 1 + 1 = 2.1. Zero and negative lengths
// return at once.
TEST_F(LocalClosingTest, PauseLengths) {
  const struct {
    double start_fraction;  // of the second the pause starts in
    int seconds;
    double lasts;
  } cases[] = {
      {0, 0, 0}, {0.5, 0, 0}, {0, 1, 1}, {0.25, 1, 0.75}, {0.9, 3, 2.1}, {0, -2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.seconds << " s from +" << c.start_fraction);
    // Puts the clock on a whole second first, so that the fraction added next is exact.
    clock().AdvanceToTimeOfDay(13, 0, 0);
    clock().Advance(Seconds(c.start_fraction));
    const int64_t start = Now();
    DelaySeconds(c.seconds);
    EXPECT_EQ(Now() - start, Seconds(c.lasts));
  }
}

// The time of day falls back to 0 at midnight. Five seconds from 23:59:58 are 2 before and 3 after
// it, so a pause may not wait for a time of day beyond 23:59:59.
TEST_F(LocalClosingTest, PausesRunAcrossMidnight) {
  const struct {
    int hour, minute, second;
    double fraction;
    int seconds;
    double lasts;
  } cases[] = {
      {23, 59, 59, 0.5, 1, 0.5},  // the day's last second ends at midnight
      {23, 59, 58, 0, 5, 5},      // 23:59:58 to 00:00:03
      {23, 59, 59, 0, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hour << ":" << c.minute << ":" << c.second);
    clock().AdvanceToTimeOfDay(c.hour, c.minute, c.second);
    clock().Advance(Seconds(c.fraction));
    const int64_t start = Now();
    DelaySeconds(c.seconds);
    EXPECT_EQ(Now() - start, Seconds(c.lasts));
  }
}

}  // namespace
}  // namespace kit
