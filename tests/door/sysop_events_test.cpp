// The sysop events a page raises, in order, for each way a page ends; and
// the listener registry itself.
#include "kit/services/sysop_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/door/door_fixture.h"

namespace door {
namespace {

using door_testing::DoorLines;
using door_testing::Pcboard14;
using testing_support::Seconds;

// Records each event as its name, the page's reason after a colon.
class Recorder : public kit::SysopEventListener {
 public:
  void OnSysopEvent(const kit::SysopEventInfo& info) override {
    std::string entry = kit::SysopEventName(info.event);
    if (info.event == kit::SysopEvent::kPageStarted) entry += ":" + info.reason;
    if (info.event != kit::SysopEvent::kRing) events.push_back(entry);
    if (info.event == kit::SysopEvent::kRing) last_ring = info.ring;
  }
  bool ReachesSysop() const override { return reaches; }
  std::vector<std::string> events;
  int last_ring = 0;
  bool reaches = false;
};

class SysopEventsTest : public door_testing::DoorTest {
 protected:
  SysopEventsTest() : DoorTest(12, 0, 0) {}
};

TEST_F(SysopEventsTest, EachWayAPageEndsRaisesItsEvents) {
  const struct {
    const char* name;
    const char* bell;
    double caller_space_at;  // 0: the caller waits
    double sysop_space_at;   // 0: nobody answers
    std::vector<std::string> events;
    int rings;
  } cases[] = {
      {"rung out", "-1", 0, 0, {"page:why", "unanswered"}, 30},
      {"aborted", "-1", 3.5, 0, {"page:why", "aborted"}, 2},
      {"answered", "-1", 0, 4.5, {"page:why", "answered", "chat-started", "chat-ended"}, 3},
      {"bell off", " 0", 0, 0, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    InstallPcboard14(Pcboard14{.page_bell = c.bell}, DoorLines::AllHours('Y'));
    AttachCaller();
    kit::AddSysopEventListener(&recorder);
    const int64_t start = Now();
    caller().TypeAt(start + Seconds(1), "y\r");
    caller().TypeAt(start + Seconds(2), "why\r");
    if (c.caller_space_at > 0) caller().TypeAt(start + Seconds(c.caller_space_at), " ");
    if (c.sysop_space_at > 0) {
      keyboard().Press(" ", start + Seconds(c.sysop_space_at));
      keyboard().Press("\x1b", start + Seconds(c.sysop_space_at + 40));
    }
    RunTheDoor("");
    kit::RemoveSysopEventListener(&recorder);
    EXPECT_EQ(recorder.events, c.events);
    EXPECT_EQ(recorder.last_ring, c.rings);
  }
}

TEST_F(SysopEventsTest, ListenersAreCalledInOrderAndAskedWhetherTheyReachTheSysop) {
  Recorder first;
  Recorder second;
  kit::AddSysopEventListener(&first);
  kit::AddSysopEventListener(&second);
  kit::AddSysopEventListener(&first);  // once only
  EXPECT_FALSE(kit::SysopEventsReachSysop());
  second.reaches = true;
  EXPECT_TRUE(kit::SysopEventsReachSysop());
  kit::PublishSysopEvent(kit::SysopEvent::kAnswered);
  kit::RemoveSysopEventListener(&second);
  kit::PublishSysopEvent(kit::SysopEvent::kChatEnded);
  EXPECT_EQ(first.events, (std::vector<std::string>{"answered", "chat-ended"}));
  EXPECT_EQ(second.events, (std::vector<std::string>{"answered"}));
  EXPECT_FALSE(kit::SysopEventsReachSysop());
  kit::RemoveSysopEventListener(&first);
}

}  // namespace
}  // namespace door
