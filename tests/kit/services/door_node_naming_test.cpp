// Where the kit names the node to the sysop (the page alerts and their
// cool-down, the console's state, the status bar), it names the door's
// node (kit/startup/door_node.h): on a board of several nodes a
// DORINFO3.DEF or the host's node 3 is node 3 there, not the 1 that the
// DORINFO reader keeps in NodeNumber.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "kit/services/alert_cooldown.h"
#include "kit/services/alerts.h"
#include "kit/services/console_feed.h"
#include "kit/services/status_bar.h"
#include "kit/services/sysop_events.h"
#include "platform/console.h"
#include "tests/support/fake_side_jobs.h"
#include "tests/support/kit_fixture.h"

namespace kit {
namespace {

using testing_support::FakeSideJobs;

// A watched console that keeps the last state it was told.
class StateConsole : public platform::ConsoleFrontEnd {
 public:
  explicit StateConsole(platform::ConsoleState* last) : last_(last) {}
  bool IsHeadless() const override { return false; }
  void Beep() override {}
  bool RunEvents(int64_t) override { return false; }
  void SetState(const platform::ConsoleState& state) override { *last_ = state; }

 private:
  platform::ConsoleState* last_;
};

// Node 3 two ways: by the DORINFOn.DEF's name, and by the host.
struct NodeThree {
  const char* drop_file;
  std::optional<int> host_node;
};

// For the tests' names: stable, unlike the bytes gtest prints otherwise.
void PrintTo(const NodeThree& node, std::ostream* out) {
  *out << node.drop_file;
  if (node.host_node) *out << " on host node " << *node.host_node;
}

class DoorNodeNamingTest : public testing_support::KitTest,
                           public ::testing::WithParamInterface<NodeThree> {
 protected:
  // A caller on a DORINFO drop file, as its reader leaves the state.
  void StartOnNodeThree() {
    StartRemoteCaller();
    state().BbsKind = "RBBS";
    state().DropFilePath = GetParam().drop_file;
    state().NodeNumber = 1;
    platform::SetHostNode(machine(), GetParam().host_node);
  }
};

TEST_P(DoorNodeNamingTest, AlertsAndTheirCooldownAreTheDoorsNode) {
  StartOnNodeThree();
  testing_support::TempDir run_dir;
  // Node 1 had a page alert a moment ago: that holds back node 1 only.
  const int64_t now = LocalSeconds(machine().Wall());
  ASSERT_TRUE(RecordPageAlert(run_dir.path(), 1, now - 5));
  FakeSideJobs* jobs = nullptr;
  SetSideJobsFactory([&](platform::Machine& machine, platform::SideJobs::Done done) {
    auto made = std::make_unique<FakeSideJobs>(
        machine, std::move(done),
        [](const FakeSideJobs::Job&, int) {
          return FakeSideJobs::Plan{0, {true, {}}};
        },
        run_dir.path());
    jobs = made.get();
    return made;
  });
  AlertSettings settings;
  settings.program = "/bin/record";
  settings.arguments = {"record"};
  settings.cooldown_seconds = 60;
  StartAlerts(settings, run_dir.path());
  PublishSysopEvent(SysopEvent::kPageStarted, "why");
  ASSERT_NE(jobs, nullptr);
  ASSERT_EQ(jobs->jobs().size(), 1u) << "the page was held back by node 1's cool-down";
  const std::vector<std::string>& env = jobs->jobs()[0].program_job.env;
  const auto has = [&](const std::string& entry) {
    return std::find(env.begin(), env.end(), entry) != env.end();
  };
  EXPECT_TRUE(has("PORTICO_NODE=3"));
  EXPECT_TRUE(has("PORTICO_MESSAGE=Node 3: John Doe is paging the sysop: why"));
  // The cool-down is node 3's; node 1's stamp is as it was.
  EXPECT_FALSE(AlertCooldownOver(run_dir.path(), 3, now, 60));
  EXPECT_EQ(run_dir.Read("alert-node-1"), std::to_string(now - 5) + "\n");
  EXPECT_EQ(state().NodeNumber, 1);
  StopAlerts();
}

TEST_P(DoorNodeNamingTest, ConsoleStateAndStatusBarAreTheDoorsNode) {
  platform::ConsoleState told;
  machine().AttachConsole(std::make_unique<StateConsole>(&told));
  StartOnNodeThree();
  state().MultiNode = 1;
  StartConsoleFeed();
  EXPECT_EQ(told.node, 3);
  DrawStatusBar();
  EXPECT_EQ(ScreenLine(24).substr(0, 2), "3 ");
}

INSTANTIATE_TEST_SUITE_P(, DoorNodeNamingTest,
                         ::testing::Values(NodeThree{"C:\\RA\\NODE3\\DORINFO3.DEF", std::nullopt},
                                           NodeThree{"C:\\RA\\NODE3\\DORINFO1.DEF", 3}),
                         [](const ::testing::TestParamInfo<NodeThree>& info) {
                           return std::string(info.param.host_node ? "ByHost" : "ByName");
                         });

}  // namespace
}  // namespace kit
