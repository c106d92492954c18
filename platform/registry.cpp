/*
 * Changes a registry key held as an ordered list and turns that list into lines of text and back.
 * The text does not mark which values were numbers, so parsing gives strings alone.
 */
#include "platform/registry.h"

#include <algorithm>

#include "area/code_page.h"

namespace orvelt {

bool sameValueName(std::string_view a, std::string_view b) {
  return foldKeyCase(a) == foldKeyCase(b);
}

void applyToKey(std::vector<RegistryValue>& key, const std::vector<RegistryValue>& values,
                const std::vector<std::string>& removed) {
  // The search covers values added earlier in this loop, so of "A" and "a" in one write the later
  // one stays.
  for (const RegistryValue& value : values) {
    const auto held = std::ranges::find_if(
        key, [&](const RegistryValue& old) { return sameValueName(old.name, value.name); });
    if (held != key.end()) {
      *held = value;
    } else {
      key.push_back(value);
    }
  }
  // Runs after the writes: a name both written and removed ends up absent.
  std::erase_if(key, [&](const RegistryValue& old) {
    return std::ranges::any_of(
        removed, [&](const std::string& name) { return sameValueName(old.name, name); });
  });
}

std::string standInRegistryText(const std::vector<RegistryValue>& key) {
  std::string text;
  for (const RegistryValue& value : key) {
    text += value.name;
    text += '=';
    text += value.number ? std::to_string(*value.number) : value.text;
    text += '\n';
  }
  return text;
}

std::vector<RegistryValue> parseStandInRegistry(std::string_view text) {
  std::vector<RegistryValue> key;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    // Only the first "=" divides the line: "A=b=c" gives the name "A" and the text "b=c".
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      key.push_back({std::string(line), "", std::nullopt});
    } else {
      key.push_back({std::string(line.substr(0, equals)), std::string(line.substr(equals + 1)),
                     std::nullopt});
    }
  }
  return key;
}

}  // namespace orvelt
