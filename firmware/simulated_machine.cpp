#include "firmware/simulated_machine.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace orvelt {
namespace {

constexpr std::array<uint8_t, 4> kMagic{'O', 'S', 'I', 'M'};
constexpr size_t kBlock2AttributeByte = 4;
constexpr size_t kBlock3AttributeByte = 5;

struct BlockPlace {
  size_t stateOffset;
  uint32_t size;
  size_t attributeByte;
};

bool findBlock(uint32_t block, BlockPlace& place) {
  if (block == 2) {
    place = {kBlock2StateOffset, 128, kBlock2AttributeByte};
    return true;
  }
  if (block == 3) {
    place = {kBlock3StateOffset, 120, kBlock3AttributeByte};
    return true;
  }
  return false;
}

}  // namespace

MachineState newMachineState() {
  MachineState state{};
  std::copy(kMagic.begin(), kMagic.end(), state.begin());
  state[kBlock2AttributeByte] = 3;
  state[kBlock3AttributeByte] = 3;
  return state;
}

bool loadMachineState(const std::string& path, MachineState& state, std::string& problem) {
  std::error_code error;
  if (!std::filesystem::exists(path, error)) {
    if (error) {
      problem = "cannot examine '" + path + "': " + error.message();
      return false;
    }
    state = newMachineState();
    return true;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    problem = "cannot open '" + path + "'";
    return false;
  }
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) {
    problem = "cannot read '" + path + "'";
    return false;
  }
  if (bytes.size() != kMachineStateSize) {
    problem = "'" + path + "' holds " + std::to_string(bytes.size()) +
              " bytes, a machine holds 256";
    return false;
  }
  if (std::memcmp(bytes.data(), kMagic.data(), kMagic.size()) != 0) {
    problem = "'" + path + "' does not begin with OSIM";
    return false;
  }
  std::memcpy(state.data(), bytes.data(), kMachineStateSize);
  return true;
}

bool storeMachineState(const std::string& path, const MachineState& state, std::string& problem) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(state.data()), kMachineStateSize);
    file.close();
    if (!file) {
      problem = "cannot write '" + temporary + "'";
      std::remove(temporary.c_str());
      return false;
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) {
    problem = "cannot replace '" + path + "': " + error.message();
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

uint32_t answerMethodCall(MachineState& state, FirmwareMethod method, uint32_t parameter,
                          bool& changed) {
  const uint32_t block = parameter & 0xFF;
  const uint32_t offset = (parameter >> 8) & 0xFF;
  const uint8_t data = static_cast<uint8_t>(parameter >> 24);
  BlockPlace place{};
  if (!findBlock(block, place)) return kFirmwareRefused;
  const uint8_t attribute = state[place.attributeByte] & 3;
  switch (method) {
    case FirmwareMethod::GetBlockAttribute:
      return state[place.attributeByte];
    case FirmwareMethod::ReadByte:
      if (attribute < 2 || offset >= place.size) return kFirmwareRefused;
      return state[place.stateOffset + offset];
    case FirmwareMethod::WriteByte:
      if (attribute != 3 || offset >= place.size) return kFirmwareRefused;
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
