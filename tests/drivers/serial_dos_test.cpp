// The driver's hook on DOS: child programs, the program's terminate, the
// refused request for the tick vector, and giving the vectors back.
#include <map>

#include "platform/pc/pic.h"
#include "tests/drivers/serial_fixture.h"

namespace serial_test {
namespace {

Registers Dos(uint16_t ax) {
  Registers r;
  r.ax = ax;
  return r;
}

class SerialDosTest : public SerialTest {
 protected:
  void SetUp() override {
    for (uint8_t v : kVectors)
      original_[v] = machine().GetVector(v);
  }

  static constexpr uint8_t kVectors[] = {0x0B, 0x0C, 0x1C, 0x20, 0x21};

  void ExpectAllGivenBack() {
    for (uint8_t v : kVectors)
      EXPECT_EQ(machine().GetVector(v), original_[v]) << "vector " << std::hex << int(v);
  }
  void ExpectInstalled() {
    for (uint8_t v : {0x0C, 0x1C, 0x20, 0x21})
      EXPECT_NE(machine().GetVector(v), original_[v]) << "vector " << std::hex << int(v);
  }
  // A request to set the tick vector to a fresh entry; true when it took.
  bool SetTickVector() {
    const FarPtr mine = machine().AddHandler([](Registers&) {});
    Registers r = Dos(0x251C);
    r.ds = mine.segment;
    r.dx = mine.offset;
    r.carry = true;
    machine().Int(0x21, r);
    const bool took = machine().GetVector(0x1C) == mine;
    if (!took) {
      EXPECT_FALSE(r.carry) << "refused with carry clear";
    }
    return took;
  }
  // Ends the program through the vector table; the exit code.
  int Terminate(Registers r) {
    try {
      machine().Int(0x21, r);
    } catch (const platform::ProgramEnd& end) {
      return end.code;
    }
    ADD_FAILURE() << "the program did not end";
    return -1;
  }
  int TerminateThrough20h() {
    try {
      Registers r;
      machine().Int(0x20, r);
    } catch (const platform::ProgramEnd& end) {
      return end.code;
    }
    ADD_FAILURE() << "the program did not end";
    return -1;
  }

  std::map<uint8_t, FarPtr> original_;
};

TEST_F(SerialDosTest, TerminateGivesBackEveryVectorAndLeavesTheUart) {
  struct TerminateCase {
    const char* name;
    uint16_t ax;
    int code;
  };
  const TerminateCase cases[] = {{"4Ch", 0x4C07, 7}, {"00h", 0x0000, 0}};
  for (const TerminateCase& c : cases) {
    SCOPED_TRACE(c.name);
    Reboot();
    SetUp();
    ASSERT_EQ(Open(), 0);
    ExpectInstalled();
    const uint8_t mask = machine().pic().mask();
    EXPECT_EQ(Terminate(Dos(c.ax)), c.code);
    ExpectAllGivenBack();
    EXPECT_EQ(Reg(kIer), 0x0F) << "the UART is left as it is";
    EXPECT_EQ(Reg(kMcr), 0x0B);
    EXPECT_EQ(machine().pic().mask(), mask);
  }
}

TEST_F(SerialDosTest, TerminateThroughInterrupt20hGivesBackEveryVector) {
  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(TerminateThrough20h(), 0);
  ExpectAllGivenBack();
}

TEST_F(SerialDosTest, ChildTerminateOnlyLowersTheExecDepth) {
  ASSERT_EQ(Open(), 0);
  int child_runs = 0;
  int calls_in_child = 0;
  dos().child = [&] {
    ++child_runs;
    const int before = dos().set_vector_calls;
    Registers r = Dos(0x4C01);
    machine().Int(0x21, r);
    calls_in_child = dos().set_vector_calls - before;
  };
  for (int run = 0; run < 2; ++run) {
    Registers exec = Dos(0x4B00);
    machine().Int(0x21, exec);
    EXPECT_FALSE(exec.carry);
  }
  EXPECT_EQ(child_runs, 2);
  EXPECT_EQ(calls_in_child, 0);
  ExpectInstalled();
  EXPECT_FALSE(SetTickVector()) << "the depth is back to 0";
  // The program's own end gives everything back, once.
  const int before = dos().set_vector_calls;
  EXPECT_EQ(Terminate(Dos(0x4C00)), 0);
  EXPECT_EQ(dos().set_vector_calls - before, 4) << "0Ch, 1Ch, 20h and 21h";
  ExpectAllGivenBack();
}

TEST_F(SerialDosTest, ChildEndingThroughInterrupt20hOnlyLowersTheDepth) {
  ASSERT_EQ(Open(), 0);
  dos().child = [&] {
    Registers r;
    machine().Int(0x20, r);
  };
  Registers exec = Dos(0x4B00);
  machine().Int(0x21, exec);
  ExpectInstalled();
  EXPECT_EQ(TerminateThrough20h(), 0);
  ExpectAllGivenBack();
}

TEST_F(SerialDosTest, GrandchildrenCountToo) {
  ASSERT_EQ(Open(), 0);
  int depth = 0;
  dos().child = [&] {
    if (++depth < 3) {
      Registers exec = Dos(0x4B00);
      machine().Int(0x21, exec);
    }
    Registers r = Dos(0x4C00);
    machine().Int(0x21, r);
  };
  Registers exec = Dos(0x4B00);
  machine().Int(0x21, exec);
  EXPECT_EQ(depth, 3);
  ExpectInstalled();
  EXPECT_FALSE(SetTickVector());
  EXPECT_EQ(Terminate(Dos(0x4C00)), 0);
  ExpectAllGivenBack();
}

TEST_F(SerialDosTest, TickVectorRequestRefusedWhileInstalled) {
  EXPECT_TRUE(SetTickVector()) << "before any open the driver is not there";
  Reboot();
  SetUp();
  ASSERT_EQ(Open(), 0);
  const FarPtr tick = machine().GetVector(0x1C);
  const int before = dos().set_vector_calls;
  EXPECT_FALSE(SetTickVector());
  EXPECT_EQ(machine().GetVector(0x1C), tick);
  EXPECT_EQ(dos().set_vector_calls, before) << "not passed on to DOS";
  // Other vectors are set as asked.
  const FarPtr mine = machine().AddHandler([](Registers&) {});
  Registers r = Dos(0x2560);
  r.ds = mine.segment;
  r.dx = mine.offset;
  machine().Int(0x21, r);
  EXPECT_EQ(machine().GetVector(0x60), mine);
  // Closing the port leaves the driver installed.
  ASSERT_EQ(Close(), 0);
  EXPECT_FALSE(SetTickVector());
}

TEST_F(SerialDosTest, TickVectorRequestFromAChildIsPerformed) {
  ASSERT_EQ(Open(), 0);
  bool took = false;
  dos().child = [&] {
    took = SetTickVector();
    Registers r = Dos(0x4C00);
    machine().Int(0x21, r);
  };
  Registers exec = Dos(0x4B00);
  machine().Int(0x21, exec);
  EXPECT_TRUE(took);
}

TEST_F(SerialDosTest, TickVectorRequestAfterRemoveIsPerformed) {
  ASSERT_EQ(Open(), 0);
  drivers::ComRemove();
  EXPECT_TRUE(SetTickVector());
  // Installed again by the next open; the refusal is not armed again.
  int16_t port = 1, baud = 9600, parity = 0, stop = 1, data = 8, status = 99;
  drivers::ComOpen(port, baud, parity, stop, data, status);
  ASSERT_EQ(status, 0);
  ExpectInstalled();
  EXPECT_TRUE(SetTickVector());
}

TEST_F(SerialDosTest, FailedExecStartsNoChild) {
  ASSERT_EQ(Open(), 0);
  Registers exec = Dos(0x4B00);
  machine().Int(0x21, exec);
  ASSERT_TRUE(exec.carry) << "DOS runs no child program here";
  EXPECT_FALSE(SetTickVector()) << "still the program itself";
  EXPECT_EQ(Terminate(Dos(0x4C00)), 0);
  ExpectAllGivenBack();
}

TEST_F(SerialDosTest, OtherCallsPassThrough) {
  ASSERT_EQ(Open(), 0);
  Registers r = Dos(0x350C);
  machine().Int(0x21, r);
  EXPECT_EQ((FarPtr{r.es, r.bx}), machine().GetVector(0x0C));
  // 4B01h (load without executing) is no child program.
  dos().child = [] {};
  Registers load = Dos(0x4B01);
  machine().Int(0x21, load);
  EXPECT_FALSE(SetTickVector());
}

TEST_F(SerialDosTest, RemoveGivesBackEveryVectorOnce) {
  ASSERT_EQ(Open(), 0);
  const uint8_t mask = machine().pic().mask();
  drivers::ComRemove();
  ExpectAllGivenBack();
  EXPECT_EQ(Reg(kIer), 0x0F);
  EXPECT_EQ(machine().pic().mask(), mask);
  const int calls = dos().set_vector_calls;
  drivers::ComRemove();
  EXPECT_EQ(dos().set_vector_calls, calls);
  // The terminate that follows finds nothing to give back.
  EXPECT_EQ(Terminate(Dos(0x4C00)), 0);
  EXPECT_EQ(dos().set_vector_calls, calls);
}

TEST_F(SerialDosTest, RemoveBeforeAnyOpenDoesNothing) {
  drivers::ComRemove();
  EXPECT_EQ(dos().set_vector_calls, 0);
  ExpectAllGivenBack();
}

TEST_F(SerialDosTest, CloseAfterRemoveKeepsTheVectorFound) {
  ASSERT_EQ(Open(), 0);
  drivers::ComRemove();
  ASSERT_EQ(Close(), 0);
  EXPECT_EQ(machine().GetVector(0x0C), original_[0x0C]);
  EXPECT_EQ(machine().pic().mask(), platform::Pic::kBootMask);
}

TEST_F(SerialDosTest, CloseGivesBackOnlyThePortsVector) {
  ASSERT_EQ(Open(), 0);
  ASSERT_EQ(Close(), 0);
  EXPECT_EQ(machine().GetVector(0x0C), original_[0x0C]);
  for (uint8_t v : {0x1C, 0x20, 0x21})
    EXPECT_NE(machine().GetVector(v), original_[v]);
  EXPECT_EQ(Terminate(Dos(0x4C00)), 0);
  ExpectAllGivenBack();
}

TEST_F(SerialDosTest, BothPortsGiveBackTheirVectors) {
  testing_support::AttachScriptedLine(machine(), 1);
  ASSERT_EQ(Open(1), 0);
  ASSERT_EQ(Open(2), 0);
  EXPECT_NE(machine().GetVector(0x0B), original_[0x0B]);
  EXPECT_EQ(Terminate(Dos(0x4C00)), 0);
  ExpectAllGivenBack();
}

TEST_F(SerialDosTest, HookInstalledLaterChainsAndUnwinds) {
  // Another program hooks DOS after the driver and gives its vector back
  // when the terminate passes through it, as the exit-code helper does.
  ASSERT_EQ(Open(), 0);
  const FarPtr driver_hook = machine().GetVector(0x21);
  int seen = 0;
  FarPtr later_entry;
  later_entry = machine().AddHandler([&](Registers& r) {
    ++seen;
    if (r.ah() == 0x4C) machine().SetVector(0x21, driver_hook);
    machine().Call(driver_hook, r);
  });
  machine().SetVector(0x21, later_entry);
  EXPECT_EQ(Terminate(Dos(0x4C03)), 3);
  EXPECT_GE(seen, 1);
  ExpectAllGivenBack();
}

}  // namespace
}  // namespace serial_test
