#include "firmware/stand_in/simulated_machine.h"
#include "platform/stand_in/machine_file.h"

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

bool refuses(const SimulatedFaults& faults, FirmwareMethod method, bool wrote) {
  const bool refusedRead = faults.refuseRead || (faults.refuseReadBack && wrote);
  return (method == FirmwareMethod::ReadByte && refusedRead) ||
         (method == FirmwareMethod::WriteByte && faults.refuseWrite);
}

// The area byte a byte access addresses: block 2 first, then block 3.
int areaByteOf(uint32_t parameter) {
  const int offset = static_cast<int>((parameter >> 8) & 0xFF);
  return (parameter & 0xFF) == kBlock3 ? kBlock2Size + offset : offset;
}

// The number of one to three digits after "name@", or -1.
int numberAfter(const std::string& fault, const std::string& name) {
  const std::string prefix = name + "@";
  if (!fault.starts_with(prefix)) return -1;
  const std::string digits = fault.substr(prefix.size());
  if (digits.empty() || digits.size() > 3) return -1;
  int number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    number = number * 10 + (c - '0');
  }
  return number;
}

}  // namespace

bool parseSimulatedFaults(const std::string& text, SimulatedFaults& faults) {
  faults = {};
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string fault = text.substr(start, end - start);
    if (fault == "deny-connect") {
      faults.deniedStep = "ConnectServer";
    } else if (fault == "deny-query") {
      faults.deniedStep = "ExecQuery";
    } else if (fault == "deny-exec") {
      faults.deniedStep = "ExecMethod";
    } else if (fault == "deny-write") {
      faults.deniedStep = "ExecMethod";
      faults.denyWriteOnly = true;
    } else if (fault == "refuse-read") {
      faults.refuseRead = true;
    } else if (fault == "refuse-write") {
      faults.refuseWrite = true;
    } else if (fault == "refuse-readback") {
      faults.refuseReadBack = true;
    } else if (const int byte = numberAfter(fault, "misstore"); byte >= 0 && byte < kAreaSize) {
      faults.misstoredByte = byte;
    } else if (!fault.empty()) {
      return false;
    }
    start = end + 1;
  }
  return true;
}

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
  return readMachineFile(path, state, problem) == MachineFileRead::Read;
}

bool storeMachineState(const std::string& path, const MachineState& state, std::string& problem) {
  return writeMachineFile(path, state, problem, Durability::Unsynced);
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
    case FirmwareMethod::GetBlockAttribute: return state[place.attributeOffset];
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

AccessResult SimulatedMachine::reportProblem(const std::string& problem) {
  diagnostics_ << "orvelt: simulated firmware: " << problem << "\n";
  failure_ = {FirmwareFailure::Kind::AlreadyReported, "", 0, {}};
  return AccessFailed;
}

// A simulated standard user's run: the provider refuses it.
AccessResult SimulatedMachine::deny(const std::string& step) {
  failure_ = {FirmwareFailure::Kind::AccessDenied, step, kWbemAccessDenied,
              FirmwareFailure::Elevation::NotElevated};
  return AccessFailed;
}

AccessResult SimulatedMachine::invokeFirmwareMethod(FirmwareMethod method, uint32_t* words,
                                                    size_t count) {
  if (statePath_.empty()) {
    failure_ = {FirmwareFailure::Kind::ClassesMissing, "", 0, {}};
    return AccessClassMissing;
  }
  SimulatedFaults faults;
  if (!parseSimulatedFaults(faults_, faults)) {
    return reportProblem("'" + faults_ + "' is not a list of faults");
  }
  MachineState state{};
  std::string problem;
  if (!loadMachineState(statePath_, state, problem)) return reportProblem(problem);
  const bool denied =
      !faults.deniedStep.empty() && (!faults.denyWriteOnly || method == FirmwareMethod::WriteByte);
  if (denied && (count > 0 || faults.deniedStep != "ExecMethod")) {
    // Refused at ExecMethod, the first call was made; before it, none.
    if (faults.deniedStep == "ExecMethod") ++methodCalls_;
    return deny(faults.deniedStep == "ExecMethod" ? faults.deniedStep + " " + methodName(method)
                                                  : faults.deniedStep);
  }
  bool changed = false;
  AccessResult result = AccessOk;
  for (size_t i = 0; i < count && result == AccessOk; ++i) {
    const uint32_t parameter = words[i];
    const bool misstored =
        method == FirmwareMethod::WriteByte && areaByteOf(parameter) == faults.misstoredByte;
    // The firmware takes the call, but what it keeps is not what it was sent.
    const uint32_t sent = misstored ? parameter ^ 0xFF000000u : parameter;
    for (int attempt = 1;; ++attempt) {
      ++methodCalls_;
      words[i] = refuses(faults, method, wrote_) ? kFirmwareRefused
                                                 : answerMethodCall(state, method, sent, changed);
      if (words[i] < kFirstFailedReturn) break;
      if (attempt == kCallAttempts) {
        failure_ = badReturn(method, parameter, words[i]);
        result = AccessBadReturn;
        break;
      }
    }
  }
  wrote_ = wrote_ || method == FirmwareMethod::WriteByte;
  // The bytes stored before a failing call stay stored, as on the real firmware.
  if (changed && !storeMachineState(statePath_, state, problem)) return reportProblem(problem);
  return result;
}

bool SimulatedIdentity::serialNumber(std::string& serial, std::string& why) {
  if (serial_.empty()) {
    why = "ORVELT_SIMULATED_SERIAL is not set";
    return false;
  }
  return acceptSerialNumber(serial_, "ORVELT_SIMULATED_SERIAL", serial, why);
}

bool SimulatedIdentity::computerNames(std::vector<std::string>& names, std::string& why) {
  const std::string_view name = withoutBlanks(computerName_);
  if (name.empty()) {
    why = computerName_.empty() ? "ORVELT_SIMULATED_COMPUTERNAME is not set"
                                : "ORVELT_SIMULATED_COMPUTERNAME is blank";
    return false;
  }
  names = {std::string(name)};
  return true;
}

}  // namespace orvelt
