#include "platform/stand_in/registry_file.h"

#include <unistd.h>

namespace orvelt {

std::string StandInRegistry::unavailable() {
  return path_.empty() ? "ORVELT_SIMULATED_REGISTRY is not set: this machine has no registry" : "";
}

std::optional<bool> StandInRegistry::elevated() { return geteuid() == 0; }

RegistryStep StandInRegistry::open(std::vector<std::string>& names, std::string& why) {
  const FileName name{path_, path_};
  FileBytes bytes;
  FileFacts facts;
  switch (readWholeFile(files_, name, bytes, facts, why)) {
    case FileRead::Read: break;
    // A key that is missing is created: as far as the file goes, by the write.
    case FileRead::CannotOpen:
      if (!files_.identity(name)) {
        key_.clear();
        names.clear();
        why.clear();
        return RegistryStep::Done;
      }
      return RegistryStep::Failed;
    case FileRead::TooLarge: why = tooLargeText(name); return RegistryStep::Failed;
    case FileRead::Failed: return RegistryStep::Failed;
  }
  key_ = parseStandInRegistry(bytes.view());
  names.clear();
  for (const RegistryValue& value : key_) names.push_back(value.name);
  return RegistryStep::Done;
}

RegistryStep StandInRegistry::write(const std::vector<RegistryValue>& values,
                                    const std::vector<std::string>& removed, std::string& why) {
  applyToKey(key_, values, removed);
  const FileName name{path_, path_};
  return writeWholeFile(files_, name, standInRegistryText(key_), false, why) == FileWrite::Written
             ? RegistryStep::Done
             : RegistryStep::Failed;
}

}  // namespace orvelt
