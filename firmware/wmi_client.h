// The firmware method operation on Windows: the maker's WMI provider in root\wmi, reached
// through COM. Every invocation initialises COM, connects, calls and releases everything
// again, so no state survives between the probe, the read and the write.
#pragma once

#include "firmware/firmware_method.h"

namespace orvelt {

class WmiFirmware : public Firmware {
 public:
  AccessResult invokeFirmwareMethod(FirmwareMethod method, uint32_t* words, size_t count) override;
  FirmwareFailure lastFailure() const override { return failure_; }

 private:
  FirmwareFailure failure_;
};

}  // namespace orvelt
