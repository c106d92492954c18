// The simulated machine: a firmware kept in a machine image file (the state file), so that
// Orvelt can be run and tested where the maker's provider does not exist. The host program
// answers every firmware call with it; the test provider under Wine shares the same code.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "firmware/firmware_method.h"
#include "firmware/machine_identity.h"
#include "firmware/machine_state.h"

namespace orvelt {

constexpr uint32_t kFirmwareRefused = 0xFFFFFFFFu;

// Loads the state file. A missing file is a new machine. False, with `problem` set, when
// the file exists but is not a machine (a folder, wrong size, no magic, unreadable).
bool loadMachineState(const std::string& path, MachineState& state, std::string& problem);

// Replaces the state file atomically, through a link, keeping its permissions. It is not
// synced to the disk: the state changes at every call that stores a byte, and a simulated
// machine need not outlive a power cut.
bool storeMachineState(const std::string& path, const MachineState& state, std::string& problem);

// One method call as the firmware answers it. Sets `changed` when a byte was stored.
uint32_t answerMethodCall(MachineState& state, FirmwareMethod method, uint32_t parameter,
                          bool& changed);

// Departures from a sound machine, so that every failure can be tried on the host:
//   deny-connect, deny-query, deny-exec   the provider denies access at that step
//   deny-write                            ... only to the byte write's ExecMethod
//   refuse-read, refuse-write             every such call answers 0xFFFFFFFF
//   refuse-readback                       every read after a write answers 0xFFFFFFFF
//   misstore@N                            the write of area byte N answers 0 but stores
//                                         the byte with every bit flipped
struct SimulatedFaults {
  std::string deniedStep;  // "ConnectServer", "ExecQuery", "ExecMethod" or empty
  bool denyWriteOnly = false;
  bool refuseRead = false;
  bool refuseWrite = false;
  bool refuseReadBack = false;
  int misstoredByte = -1;
};

// False for a text that is not a comma-separated list of the faults above.
bool parseSimulatedFaults(const std::string& text, SimulatedFaults& faults);

// The firmware method operation against the state file named by `statePath`. An empty
// path is a machine without the maker's provider. Problems with the file, or with the
// faults, are reported as one "orvelt: simulated firmware: ..." line on `diagnostics`.
class SimulatedMachine : public Firmware {
 public:
  SimulatedMachine(std::string statePath, std::ostream& diagnostics, std::string faults = "")
      : statePath_(std::move(statePath)), diagnostics_(diagnostics), faults_(std::move(faults)) {}

  AccessResult invokeFirmwareMethod(FirmwareMethod method, uint32_t* words, size_t count) override;
  FirmwareFailure lastFailure() const override { return failure_; }
  uint64_t methodCalls() const override { return methodCalls_; }

 private:
  AccessResult reportProblem(const std::string& problem);
  AccessResult deny(const std::string& step);

  std::string statePath_;
  std::ostream& diagnostics_;
  std::string faults_;
  FirmwareFailure failure_;
  bool wrote_ = false;  // a byte write reached the machine in this run
  uint64_t methodCalls_ = 0;
};

// The machine's identity on the host: the values of ORVELT_SIMULATED_SERIAL and
// ORVELT_SIMULATED_COMPUTERNAME, where empty means that it cannot be read. Both are taken
// by the rules of a real machine's values (acceptSerialNumber).
class SimulatedIdentity : public MachineIdentity {
 public:
  SimulatedIdentity(std::string serial, std::string computerName)
      : serial_(std::move(serial)), computerName_(std::move(computerName)) {}
  bool serialNumber(std::string& serial, std::string& why) override;
  bool computerNames(std::vector<std::string>& names, std::string& why) override;

 private:
  std::string serial_;
  std::string computerName_;
};

}  // namespace orvelt
