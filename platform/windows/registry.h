// Windows only: the key in HKEY_LOCAL_MACHINE, in the 64-bit view from either exe.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/windows/holders.h"

namespace orvelt {

// SYSTEM and Administrators full control, nobody else, nothing inherited from above: the
// owner's name and telephone number are not for every user.
constexpr const wchar_t* kProtectedKey = L"D:P(A;CI;KA;;;SY)(A;CI;KA;;;BA)";

class WindowsRegistry : public Registry {
 public:
  std::string unavailable() override { return ""; }
  std::optional<bool> elevated() override;
  RegistryStep open(std::vector<std::string>& names, std::string& why) override;
  RegistryStep write(const std::vector<RegistryValue>& values,
                     const std::vector<std::string>& removed, std::string& why) override;

 private:
  RegistryKey key_;
};

}  // namespace orvelt
