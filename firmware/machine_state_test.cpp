#include "firmware/machine_state.h"

#include <gtest/gtest.h>

#include <string>

namespace orvelt {
namespace {

TEST(MachineState, PlacesAttributesAndBlocksAtTheirOffsets) {
  AreaImage area{};
  area[0] = 0x55;
  area[kBlock2Size - 1] = 0x7F;
  area[kBlock2Size] = 0x80;
  area[kAreaSize - 1] = 0xF7;
  const MachineState state = machineStateOf(3, 2, area);
  EXPECT_EQ(std::string(state.begin(), state.begin() + 8), std::string("OSIM\x03\x02\0\0", 8));
  EXPECT_EQ(state[8], 0x55);
  EXPECT_EQ(state[135], 0x7F);
  EXPECT_EQ(state[136], 0x80);
  EXPECT_EQ(state[255], 0xF7);
  EXPECT_EQ(areaOf(state), area);
}

TEST(MachineState, FromBytesRefusesWhatIsNoMachine) {
  const MachineState machine = newMachineState();
  const std::string good(machine.begin(), machine.end());
  const struct {
    std::string bytes;
    const char* problem;
  } cases[] = {
      {good.substr(0, 255), "'f' holds 255 bytes, a machine holds 256"},
      {good + "x", "'f' holds 257 bytes, a machine holds 256"},
      {"", "'f' holds 0 bytes, a machine holds 256"},
      {"OSIX" + good.substr(4), "'f' does not begin with OSIM"},
  };
  for (const auto& c : cases) {
    MachineState state{};
    std::string problem;
    EXPECT_FALSE(machineStateFromBytes(c.bytes, "f", state, problem));
    EXPECT_EQ(problem, c.problem);
  }
  MachineState state{};
  std::string problem;
  EXPECT_TRUE(machineStateFromBytes(good, "f", state, problem));
  EXPECT_EQ(state, machine);
}

}  // namespace
}  // namespace orvelt
