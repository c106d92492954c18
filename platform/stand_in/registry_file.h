// The host's stand-in for the registry key: the file named by ORVELT_SIMULATED_REGISTRY,
// read and written whole through Files, as any file Orvelt writes. "Elevated" is uid 0.
#pragma once

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/registry.h"

namespace orvelt {

class StandInRegistry : public Registry {
 public:
  // An empty `path`: the variable is unset, and there is no registry.
  StandInRegistry(Files& files, std::string path) : files_(files), path_(std::move(path)) {}

  std::string unavailable() override;
  std::optional<bool> elevated() override;
  RegistryStep open(std::vector<std::string>& names, std::string& why) override;
  RegistryStep write(const std::vector<RegistryValue>& values,
                     const std::vector<std::string>& removed, std::string& why) override;

 private:
  Files& files_;
  std::string path_;
  std::vector<RegistryValue> key_;
};

}  // namespace orvelt
