#include "firmware/simulated_machine.h"

#include <filesystem>
#include <system_error>

namespace orvelt {
namespace {

struct BlockPlace {
  size_t stateOffset;
  uint32_t size;
  size_t attributeOffset;
};

bool findBlock(uint32_t block, BlockPlace& place) {
  if (block == kBlock2) {
    place = {kBlock2StateOffset, kBlock2Size, kBlock2AttributeOffset};
    return true;
  }
  if (block == kBlock3) {
    place = {kBlock3StateOffset, kBlock3Size, kBlock3AttributeOffset};
    return true;
  }
  return false;
}

}  // namespace

bool loadMachineState(const std::string& path, MachineState& state, std::string& problem) {
  std::error_code error;
  // A link that names no file yet is a new machine too; the first write creates the file.
  if (!std::filesystem::exists(path, error)) {
    if (error && error != std::errc::no_such_file_or_directory) {
      problem = "cannot examine '" + path + "': " + error.message();
      return false;
    }
    state = newMachineState();
    return true;
  }
  return readMachineFile(path, state, problem);
}

bool storeMachineState(const std::string& path, const MachineState& state, std::string& problem) {
  return writeMachineFile(path, state, problem);
}

uint32_t answerMethodCall(MachineState& state, FirmwareMethod method, uint32_t parameter,
                          bool& changed) {
  const uint32_t block = parameter & 0xFF;
  const uint32_t offset = (parameter >> 8) & 0xFF;
  const uint8_t data = static_cast<uint8_t>(parameter >> 24);
  BlockPlace place{};
  if (!findBlock(block, place)) return kFirmwareRefused;
  const uint8_t attribute = state[place.attributeOffset] & 3;
  switch (method) {
    case FirmwareMethod::GetBlockAttribute:
      return state[place.attributeOffset];
    case FirmwareMethod::ReadByte:
      if (attribute < kAttributeReadable || offset >= place.size) return kFirmwareRefused;
      return state[place.stateOffset + offset];
    case FirmwareMethod::WriteByte:
      if (attribute != kAttributeWritable || offset >= place.size) return kFirmwareRefused;
      state[place.stateOffset + offset] = data;
      changed = true;
      return 0;
  }
  return kFirmwareRefused;
}

AccessResult SimulatedMachine::invokeFirmwareMethod(FirmwareMethod method, uint32_t* words,
                                                    size_t count) {
  if (statePath_.empty()) return AccessClassMissing;
  MachineState state{};
  std::string problem;
  if (!loadMachineState(statePath_, state, problem)) {
    diagnostics_ << "orvelt: simulated firmware: " << problem << "\n";
    return AccessFailed;
  }
  bool changed = false;
  AccessResult result = AccessOk;
  for (size_t i = 0; i < count && result == AccessOk; ++i) {
    const uint32_t parameter = words[i];
    for (int attempt = 1;; ++attempt) {
      words[i] = answerMethodCall(state, method, parameter, changed);
      if (words[i] < kFirstFailedReturn) break;
      if (attempt == kCallAttempts) {
        result = AccessBadReturn;
        break;
      }
    }
  }
  // The bytes stored before a failing call stay stored, as on the real firmware.
  if (changed && !storeMachineState(statePath_, state, problem)) {
    diagnostics_ << "orvelt: simulated firmware: " << problem << "\n";
    return AccessFailed;
  }
  return result;
}

}  // namespace orvelt
