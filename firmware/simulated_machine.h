// The simulated machine: a firmware kept in a 256-byte state file, so that Orvelt can be
// run and tested where the maker's provider does not exist. The host program answers
// every firmware call with it; the test provider under Wine shares the same code.
//
// State file: "OSIM", attribute of block 2, attribute of block 3, two zero bytes,
// block 2 (128 bytes), block 3 (120 bytes).
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>

#include "firmware/firmware_method.h"

namespace orvelt {

constexpr size_t kMachineStateSize = 256;
constexpr size_t kBlock2StateOffset = 8;
constexpr size_t kBlock3StateOffset = 136;
constexpr uint32_t kFirmwareRefused = 0xFFFFFFFFu;

using MachineState = std::array<uint8_t, kMachineStateSize>;

// A machine that was never used: attributes 3 and 3, every area byte zero.
MachineState newMachineState();

// Loads the state file. A missing file is a new machine. False, with `problem` set, when
// the file exists but is not a machine (wrong size, no magic, unreadable).
bool loadMachineState(const std::string& path, MachineState& state, std::string& problem);

// Replaces the state file atomically (a temporary file beside it, then a rename).
bool storeMachineState(const std::string& path, const MachineState& state, std::string& problem);

// One method call as the firmware answers it. Sets `changed` when a byte was stored.
uint32_t answerMethodCall(MachineState& state, FirmwareMethod method, uint32_t parameter,
                          bool& changed);

// The firmware method operation against the state file named by `statePath`. An empty
// path is a machine without the maker's provider. Problems with the file are reported as
// one "orvelt: simulated firmware: ..." line on `diagnostics`.
class SimulatedMachine : public Firmware {
 public:
  SimulatedMachine(std::string statePath, std::ostream& diagnostics)
      : statePath_(std::move(statePath)), diagnostics_(diagnostics) {}

  AccessResult invokeFirmwareMethod(FirmwareMethod method, uint32_t* words,
                                    size_t count) override;

 private:
  std::string statePath_;
  std::ostream& diagnostics_;
};

}  // namespace orvelt
