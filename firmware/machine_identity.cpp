#include "firmware/machine_identity.h"

namespace orvelt {
namespace {

constexpr std::string_view kBlanks = " \t\r\n\v\f";

// What makers leave in the serial field of machines they did not number, compared in any
// case (so "To Be Filled By O.E.M." is the first).
constexpr std::string_view kPlaceholderSerials[] = {
    "To be filled by O.E.M.",
    "Default string",
    "System Serial Number",
    "Not Specified",
    "Not Applicable",
    "None",
    "INVALID",
    "0",
    "00000000",
    "0123456789",
    "123456789",
};

constexpr std::string_view kComputerNameAdvice =
    "; a table keyed by COMPUTERNAME serves such machines";

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

bool isPlaceholderSerial(std::string_view serial) {
  for (std::string_view placeholder : kPlaceholderSerials) {
    if (sameIgnoringCase(serial, placeholder)) return true;
  }
  return false;
}

}  // namespace

std::string_view withoutBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

bool acceptSerialNumber(const std::optional<std::string>& reported, std::string_view source,
                        std::string& serial, std::string& why) {
  const std::string named(source);
  if (!reported) {
    why = named + " has no value" + std::string(kComputerNameAdvice);
    return false;
  }
  const std::string_view value = withoutBlanks(*reported);
  if (value.empty()) {
    why = named + " is blank" + std::string(kComputerNameAdvice);
    return false;
  }
  if (isPlaceholderSerial(value)) {
    why = named + " is '" + std::string(value) + "', a maker's placeholder and no machine's own" +
          std::string(kComputerNameAdvice);
    return false;
  }
  serial = value;
  return true;
}

}  // namespace orvelt
