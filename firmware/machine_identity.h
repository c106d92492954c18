// The third seam, beside the firmware method and the message box: who this machine is, so
// that one table can name every machine of a fleet.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvelt {

class MachineIdentity {
 public:
  virtual ~MachineIdentity() = default;
  // The serial number as acceptSerialNumber takes it; false, with `why` set, when it
  // cannot be read or is no serial.
  virtual bool serialNumber(std::string& serial, std::string& why) = 0;
  // The names this machine answers to (its NetBIOS name first); false, with `why` set,
  // when none can be read.
  virtual bool computerNames(std::vector<std::string>& names, std::string& why) = 0;
};

// A value as a machine reports it, without the blanks at both ends.
std::string_view withoutBlanks(std::string_view text);

// The rule for every machine's serial number: blanks at both ends are dropped; nothing
// (nullopt), a blank, or a maker's placeholder such as "To be filled by O.E.M." is no
// serial, since many machines share it. False then, with `why` naming the value after
// `source` (where it was read, e.g. "the SerialNumber of Win32_BIOS").
bool acceptSerialNumber(const std::optional<std::string>& reported, std::string_view source,
                        std::string& serial, std::string& why);

}  // namespace orvelt
