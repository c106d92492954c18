// A machine image: a machine's two block attributes and the bytes of its area, as one
// 256-byte file. The host build's simulated machine keeps its state in one; a backup of an
// area is one too, so a backup can be shown by the host build like any machine.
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

// False, with `problem` set, unless `bytes` are a machine image (256 bytes, "OSIM").
// `name` is how the problem names the bytes' origin.
bool machineStateFromBytes(std::string_view bytes, const std::string& name, MachineState& state,
                           std::string& problem);

// Reads a machine image file. On anything but Read, `problem` says what is wrong: the
// file cannot be read (also when it does not exist, or is a folder), or its bytes are not
// a machine image.
enum class MachineFileRead { Read, Unreadable, NotAnImage };
MachineFileRead readMachineFile(const std::string& path, MachineState& state, std::string& problem);

// Whether the bytes reach the disk before the rename makes them the file. A backup must
// outlive a power cut; the simulated machine's state file, rewritten at every call that
// stores a byte, and the tests' own files need not.
enum class Durability { Synced, Unsynced };

// Replaces the file atomically: a complete temporary file beside it, then a rename, so a
// crash never leaves half a file. A symbolic link is written through (the file it names is
// replaced), and an existing file keeps its permissions.
bool writeMachineFile(const std::string& path, const MachineState& state, std::string& problem,
                      Durability durability = Durability::Synced);

}  // namespace orvelt
