// A machine image: a machine's two block attributes and the bytes of its area, as one
// 256-byte file. A backup of an area is one; the host build's simulated machine keeps its
// state in one too (platform/stand_in/machine_file.h), so a backup can be shown by the host
// build like any machine.
//
//   bytes 0-3     "OSIM"
//   byte 4, 5     the attribute of block 2, of block 3 (as GetBlockAttribute returns it)
//   bytes 6-7     zero
//   bytes 8-135   block 2 (area bytes 0-127)
//   bytes 136-255 block 3 (area bytes 128-247)
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "firmware/blocks.h"

namespace orvelt {

constexpr std::array<uint8_t, 4> kMachineMagic{'O', 'S', 'I', 'M'};
constexpr size_t kBlock2AttributeOffset = 4;
constexpr size_t kBlock3AttributeOffset = 5;
constexpr size_t kBlock2StateOffset = 8;
constexpr size_t kBlock3StateOffset = kBlock2StateOffset + kBlock2Size;  // 136
constexpr size_t kMachineStateSize = kBlock3StateOffset + kBlock3Size;   // 256

using MachineState = std::array<uint8_t, kMachineStateSize>;

// A machine that was never used: attributes 3 and 3, every area byte zero.
MachineState newMachineState();

// The machine of these attributes and area bytes.
MachineState machineStateOf(uint8_t block2Attribute, uint8_t block3Attribute,
                            const AreaImage& area);

void setAttributes(MachineState& state, uint8_t block2Attribute, uint8_t block3Attribute);
AreaImage areaOf(const MachineState& state);
void putArea(MachineState& state, const AreaImage& area);

// "'<name>' holds <size> bytes, a machine holds 256".
std::string machineSizeProblem(const std::string& name, size_t size);

// False, with `problem` set, unless `bytes` are a machine image (256 bytes, "OSIM").
// `name` is how the problem names the bytes' origin.
bool machineStateFromBytes(std::string_view bytes, const std::string& name, MachineState& state,
                           std::string& problem);

}  // namespace orvelt
