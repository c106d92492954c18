// The registry key that -output-registry publishes the area in, for the inventories that a
// fleet already runs: HKEY_LOCAL_MACHINE\SOFTWARE\Orvelt\UserInformationArea. A platform
// (platform/windows the real key, platform/stand_in a file on the host) and the test double
// (MemoryRegistry) gather the facts and take the steps; which values to write and remove,
// and whether to write at all, is decided in app/registry_output.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvelt {

constexpr const char* kRegistryKeyName =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvelt\\UserInformationArea";

// One value of the key: a string (REG_SZ) or, with `number`, a DWORD. Names and texts are
// UTF-8 here; Windows stores them as UTF-16.
struct RegistryValue {
  std::string name;
  std::string text;
  std::optional<uint32_t> number;

  bool operator==(const RegistryValue&) const = default;
};

enum class RegistryStep : uint8_t { Done, AccessDenied, Failed };

class Registry {
 public:
  virtual ~Registry() = default;
  // Why this machine has no key to write (the host without ORVELT_SIMULATED_REGISTRY);
  // empty when it has one.
  virtual std::string unavailable() = 0;
  // Whether the process is elevated; none when that cannot be told.
  virtual std::optional<bool> elevated() = 0;
  // The key opened, created when missing (with its protected DACL), and the names of the
  // values it holds. Anything but Done comes with `why`.
  virtual RegistryStep open(std::vector<std::string>& names, std::string& why) = 0;
  // The values written, then the names removed, in the key that open() opened.
  virtual RegistryStep write(const std::vector<RegistryValue>& values,
                             const std::vector<std::string>& removed, std::string& why) = 0;
};

// ---- A key kept as a list: the host's stand-in and the test double ----

// Registry value names match in any case: their folded forms (area/code_page.h) are equal.
bool sameValueName(std::string_view a, std::string_view b);

// The key after a write: a value written again takes the place of the one its name
// matches, a new one is appended, and the removed names go.
void applyToKey(std::vector<RegistryValue>& key, const std::vector<RegistryValue>& values,
                const std::vector<std::string>& removed);

// The stand-in's file: "name=value" a line, LF line ends, a DWORD in decimal.
std::string standInRegistryText(const std::vector<RegistryValue>& key);
// Its lines read back, each value as text (a DWORD's line reads the same either way); a line
// without "=" is a name alone, a last line without LF a line all the same.
std::vector<RegistryValue> parseStandInRegistry(std::string_view text);

}  // namespace orvelt
