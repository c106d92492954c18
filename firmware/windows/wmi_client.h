// The firmware method operation on Windows: the maker's WMI provider in root\wmi, reached
// through COM. Every invocation initialises COM, connects, calls and releases everything
// again, so no state survives between the probe, the read and the write.
#pragma once

#include "firmware/firmware_method.h"
#include "firmware/machine_identity.h"

namespace orvelt {

class WmiFirmware : public Firmware {
 public:
  AccessResult invokeFirmwareMethod(FirmwareMethod method, uint32_t* words, size_t count) override;
  FirmwareFailure lastFailure() const override { return failure_; }
  uint64_t methodCalls() const override { return methodCalls_; }

 private:
  FirmwareFailure failure_;
  uint64_t methodCalls_ = 0;
};

// The serial number through the same client, connected to root\cimv2; the names through
// the computer-name functions.
class WmiIdentity : public MachineIdentity {
 public:
  bool serialNumber(std::string& serial, std::string& why) override;
  bool computerNames(std::vector<std::string>& names, std::string& why) override;
};

}  // namespace orvelt
