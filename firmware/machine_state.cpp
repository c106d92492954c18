#include "firmware/machine_state.h"

#include <algorithm>

namespace orvelt {
std::string machineSizeProblem(const std::string& name, size_t size) {
  return "'" + name + "' holds " + std::to_string(size) + " bytes, a machine holds " +
         std::to_string(kMachineStateSize);
}

MachineState newMachineState() {
  MachineState state{};
  std::ranges::copy(kMachineMagic, state.begin());
  setAttributes(state, kAttributeWritable, kAttributeWritable);
  return state;
}

MachineState machineStateOf(uint8_t block2Attribute, uint8_t block3Attribute,
                            const AreaImage& area) {
  MachineState state = newMachineState();
  setAttributes(state, block2Attribute, block3Attribute);
  putArea(state, area);
  return state;
}

void setAttributes(MachineState& state, uint8_t block2Attribute, uint8_t block3Attribute) {
  state[kBlock2AttributeOffset] = block2Attribute;
  state[kBlock3AttributeOffset] = block3Attribute;
}

AreaImage areaOf(const MachineState& state) {
  AreaImage area{};
  std::copy(state.begin() + kBlock2StateOffset, state.end(), area.begin());
  return area;
}

void putArea(MachineState& state, const AreaImage& area) {
  std::ranges::copy(area, state.begin() + kBlock2StateOffset);
}

bool machineStateFromBytes(std::string_view bytes, const std::string& name, MachineState& state,
                           std::string& problem) {
  if (bytes.size() != kMachineStateSize) {
    problem = machineSizeProblem(name, bytes.size());
    return false;
  }
  if (!std::equal(kMachineMagic.begin(), kMachineMagic.end(), bytes.begin(),
                  [](uint8_t magic, char byte) { return magic == static_cast<uint8_t>(byte); })) {
    problem = "'" + name + "' does not begin with OSIM";
    return false;
  }
  std::ranges::copy(bytes, state.begin());
  return true;
}

}  // namespace orvelt
