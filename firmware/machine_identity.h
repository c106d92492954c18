// The third seam, beside the firmware method and the message box: who this machine is, so
// that one table can name every machine of a fleet.
#pragma once

#include <string>
#include <vector>

namespace orvelt {

class MachineIdentity {
 public:
  virtual ~MachineIdentity() = default;
  // The serial number as the firmware reports it; false, with `why` set, when it cannot be
  // read (or is empty).
  virtual bool serialNumber(std::string& serial, std::string& why) = 0;
  // The names this machine answers to (its NetBIOS name, its DNS host name); false, with
  // `why` set, when none can be read.
  virtual bool computerNames(std::vector<std::string>& names, std::string& why) = 0;
};

}  // namespace orvelt
