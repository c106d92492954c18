// The firmware method operation on Windows: the maker's WMI provider in root\wmi, reached
// through COM. Every invocation initialises COM, connects, calls and releases everything
// again, so no state survives between the probe, the read and the write.
#pragma once

#include <chrono>
#include <string>

#include "firmware/firmware_method.h"
#include "firmware/machine_identity.h"
#include "firmware/step_watch.h"

namespace orvelt {

// Each invocation runs on a worker thread (firmware/step_watch.h), which the run waits for
// up to `stepLimit` at each step: a provider that never answers cannot hang the run.
class WmiFirmware : public Firmware {
 public:
  explicit WmiFirmware(std::chrono::milliseconds stepLimit = std::chrono::seconds(kStepWaitSeconds))
      : stepLimit_(stepLimit) {}
  AccessResult invokeFirmwareMethod(FirmwareMethod method, uint32_t* words, size_t count) override;
  FirmwareFailure lastFailure() const override { return failure_; }
  std::string lastWarning() const override { return warning_; }
  uint64_t methodCalls() const override { return methodCalls_; }

 private:
  std::chrono::milliseconds stepLimit_;
  FirmwareFailure failure_;
  std::string warning_;
  uint64_t methodCalls_ = 0;
};

// The serial number through the same client, connected to root\cimv2; the names through
// the computer-name functions.
class WmiIdentity : public MachineIdentity {
 public:
  explicit WmiIdentity(std::chrono::milliseconds stepLimit = std::chrono::seconds(kStepWaitSeconds))
      : stepLimit_(stepLimit) {}
  bool serialNumber(std::string& serial, std::string& why) override;
  bool computerNames(std::vector<std::string>& names, std::string& why) override;

 private:
  std::chrono::milliseconds stepLimit_;
};

}  // namespace orvelt
