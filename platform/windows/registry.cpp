#include "platform/windows/registry.h"

#include <sddl.h>

#include "platform/windows/elevation.h"
#include "platform/windows/errors.h"
#include "platform/windows/text.h"

namespace orvelt {
namespace {

// The 64-bit view on 64-bit Windows, also for the 32-bit exe, so that one inventory rule
// finds the key on every machine; 32-bit Windows ignores the flag.
constexpr REGSAM kAccess = KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY;

RegistryStep stepOf(LSTATUS status) {
  return status == ERROR_ACCESS_DENIED ? RegistryStep::AccessDenied : RegistryStep::Failed;
}

RegistryStep failed(const char* call, LSTATUS status, std::string& why) {
  why = std::string(call) + ": " + windowsErrorText(static_cast<DWORD>(status));
  return stepOf(status);
}

}  // namespace

std::optional<bool> WindowsRegistry::elevated() { return processIsElevated(); }

RegistryStep WindowsRegistry::open(std::vector<std::string>& names, std::string& why) {
  // The vendor key keeps the rights of SOFTWARE; only the area's key is protected.
  RegistryKey vendor;
  LSTATUS status =
      RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Orvelt", 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_CREATE_SUB_KEY | KEY_WOW64_64KEY, nullptr, vendor.put(), nullptr);
  if (status != ERROR_SUCCESS) return failed("RegCreateKeyExW", status, why);
  LocalMemory descriptor;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kProtectedKey, SDDL_REVISION_1,
                                                            descriptor.put(), nullptr)) {
    const DWORD error = GetLastError();
    why = "ConvertStringSecurityDescriptorToSecurityDescriptorW: " + windowsErrorText(error);
    return RegistryStep::Failed;
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
  // The descriptor applies only when the key is created; one that exists keeps its own.
  DWORD disposition = 0;
  status = RegCreateKeyExW(vendor.get(), L"UserInformationArea", 0, nullptr,
                           REG_OPTION_NON_VOLATILE, kAccess, &attributes, key_.put(), &disposition);
  if (status != ERROR_SUCCESS) return failed("RegCreateKeyExW", status, why);
  if (disposition == REG_CREATED_NEW_KEY) {
    // Set once more on the new key, where its creator may: a layer that passes the creation's
    // descriptor by (Wine does) must not leave the owner's data open to every user.
    RegistryKey dacl;
    status = RegOpenKeyExW(key_.get(), nullptr, 0, WRITE_DAC | KEY_WOW64_64KEY, dacl.put());
    if (status == ERROR_SUCCESS) {
      status = RegSetKeySecurity(dacl.get(), DACL_SECURITY_INFORMATION, descriptor.get());
    }
    if (status != ERROR_SUCCESS) return failed("RegSetKeySecurity", status, why);
  }

  names.clear();
  DWORD longest = 0;
  status = RegQueryInfoKeyW(key_.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, &longest, nullptr, nullptr, nullptr);
  if (status != ERROR_SUCCESS) return failed("RegQueryInfoKeyW", status, why);
  std::wstring name(static_cast<size_t>(longest) + 1, L'\0');
  for (DWORD index = 0;; ++index) {
    DWORD length = static_cast<DWORD>(name.size());
    status =
        RegEnumValueW(key_.get(), index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) return failed("RegEnumValueW", status, why);
    names.push_back(utf8FromWide(std::wstring_view(name.data(), length)));
  }
  return RegistryStep::Done;
}

RegistryStep WindowsRegistry::write(const std::vector<RegistryValue>& values,
                                    const std::vector<std::string>& removed, std::string& why) {
  for (const RegistryValue& value : values) {
    const std::wstring name = wideFromUtf8(value.name);
    LSTATUS status = ERROR_SUCCESS;
    if (value.number) {
      const DWORD number = *value.number;
      status = RegSetValueExW(key_.get(), name.c_str(), 0, REG_DWORD,
                              reinterpret_cast<const BYTE*>(&number), sizeof number);
    } else {
      // REG_SZ: the size counts the terminating null, in bytes.
      const std::wstring text = wideFromUtf8(value.text);
      status = RegSetValueExW(key_.get(), name.c_str(), 0, REG_SZ,
                              reinterpret_cast<const BYTE*>(text.c_str()),
                              static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
    if (status != ERROR_SUCCESS) return failed("RegSetValueExW", status, why);
  }
  for (const std::string& name : removed) {
    const LSTATUS status = RegDeleteValueW(key_.get(), wideFromUtf8(name).c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
      return failed("RegDeleteValueW", status, why);
    }
  }
  return RegistryStep::Done;
}

}  // namespace orvelt
