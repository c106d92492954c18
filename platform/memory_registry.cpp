#include "platform/memory_registry.h"

namespace orvelt::testing {

RegistryStep MemoryRegistry::open(std::vector<std::string>& names, std::string& problem) {
  ++opens;
  if (openAnswer != RegistryStep::Done) {
    problem = "the key could not be opened";
    return openAnswer;
  }
  exists = true;
  names = this->names();
  return RegistryStep::Done;
}

RegistryStep MemoryRegistry::write(const std::vector<RegistryValue>& values,
                                   const std::vector<std::string>& removed, std::string& problem) {
  ++writes;
  if (writeAnswer != RegistryStep::Done) {
    problem = "the value could not be set";
    return writeAnswer;
  }
  applyToKey(key, values, removed);
  lastRemoved = removed;
  return RegistryStep::Done;
}

std::optional<RegistryValue> MemoryRegistry::value(const std::string& name) const {
  for (const RegistryValue& held : key) {
    if (sameValueName(held.name, name)) return held;
  }
  return std::nullopt;
}

std::vector<std::string> MemoryRegistry::names() const {
  std::vector<std::string> all;
  for (const RegistryValue& held : key) all.push_back(held.name);
  return all;
}

}  // namespace orvelt::testing
