// The test double of Registry: the key kept as a list, every step recorded, and any step
// failing on demand.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace orvelt::testing {

class MemoryRegistry : public Registry {
 public:
  std::vector<RegistryValue> key;
  bool exists = false;  // open() creates it
  std::string why;      // unavailable() says it when set
  std::optional<bool> isElevated = true;
  RegistryStep openAnswer = RegistryStep::Done;
  RegistryStep writeAnswer = RegistryStep::Done;
  int opens = 0;
  int writes = 0;
  std::vector<std::string> lastRemoved;

  std::string unavailable() override { return why; }
  std::optional<bool> elevated() override { return isElevated; }
  RegistryStep open(std::vector<std::string>& names, std::string& problem) override;
  RegistryStep write(const std::vector<RegistryValue>& values,
                     const std::vector<std::string>& removed, std::string& problem) override;

  // The value of that name, any case; none when the key has none.
  std::optional<RegistryValue> value(const std::string& name) const;
  std::vector<std::string> names() const;
};

}  // namespace orvelt::testing
