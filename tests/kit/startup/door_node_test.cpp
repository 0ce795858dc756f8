/*
 * Checks how DoorNode() chooses among a node the host set on the machine, the digit in a DORINFO
 * drop file's name and the node number already in the door state. One table drives the test: each
 * row writes the door state and the host's node, then compares the answer. When the host gives no
 * node, the file name counts only for the RBBS kind, and a stored number below 1 gives node 1.
 */
#include "kit/startup/door_node.h"

#include <gtest/gtest.h>

#include <optional>

#include "kit/startup/door_state.h"
#include "platform/console.h"
#include "tests/support/test_machine.h"

namespace kit {
namespace {

class DoorNodeTest : public testing_support::MachineTest {};

TEST_F(DoorNodeTest, HostThenDropFileThenDorInfoNameThenOne) {
  struct Case {
    const char* kind;
    const char* path;
    int32_t node_number;  // as the reader set it
    // Empty means the host named no node, which is not the same as 0.
    std::optional<int> host;
    int door_node;
  };
  const Case cases[] = {
      {"RBBS", "C:\\RA\\NODE3\\DORINFO3.DEF", 1, std::nullopt, 3},
      {"RBBS", "/srv/bbs/node3/dorinfo3.def", 1, std::nullopt, 3},
      {"RBBS", "C:DORINFO9.DEF", 1, std::nullopt, 9},
      {"RBBS", "C:\\RA\\DORINFO3.DEF", 1, 5, 5},  // the host's node wins
      {"RBBS", "C:\\RA\\DORINFO1.DEF", 1, 3, 3},
      {"RBBS", "C:\\RA\\DORINFO1.DEF", 1, 0, 0},  // the host may name node 0
      {"RBBS", "C:\\RA\\DORINFO.DEF", 1, std::nullopt, 1},
      {"RBBS", "C:\\RA\\DORINFO0.DEF", 1, std::nullopt, 1},  // node 10 on some hosts
      {"RBBS", "C:\\RA\\DORINFOA.DEF", 1, std::nullopt, 1},  // 10 or 11, as the host counts
      {"RBBS", "C:\\RA\\DORINFO33.DEF", 1, std::nullopt, 1},
      {"RBBS", "C:\\RA\\DORINFO3.TXT", 1, std::nullopt, 1},
      {"RBBS", "C:\\RA\\XDORINFO3.DEF", 1, std::nullopt, 1},
      {"RBBS", "C:\\DORINFO3.DEF\\BBS.DEF", 1, std::nullopt, 1},
      {"WILDCAT", "C:\\WC\\NODE3\\CALLINFO.BBS", 1, std::nullopt, 1},
      {"WILDCAT", "C:\\WC\\NODE3\\CALLINFO.BBS", 1, 3, 3},
      {"DOORSYS", "C:\\BBS\\DORINFO3.DEF", 4, std::nullopt, 4},  // only DORINFO's name counts
      {"DOORSYS", "C:\\BBS\\DOOR.SYS", 4, 7, 7},
      {"PCB14", "C:\\PCB\\PCBOARD.SYS", 12, std::nullopt, 12},
      {"DOOR32", "/bbs/door32.sys", 0, std::nullopt, 1},  // no node given
      {"DOOR32", "/bbs/door32.sys", -2, std::nullopt, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.path);
    DoorState& s = TheDoorState();
    s.BbsKind = c.kind;
    s.DropFilePath = c.path;
    s.NodeNumber = c.node_number;
    // Set on each row, even when empty, because the rows share one machine: the 0 of the sixth row
    // would otherwise still win in the seventh, which expects 1.
    platform::SetHostNode(machine(), c.host);
    EXPECT_EQ(DoorNode(), c.door_node);
    // Asking must leave the stored number alone: for DORINFO3.DEF the answer is 3 while NodeNumber
    // stays 1.
    EXPECT_EQ(s.NodeNumber, c.node_number);
  }
}

}  // namespace
}  // namespace kit
