#include "firmware/machine_identity.h"

namespace orvelt {
namespace {

constexpr std::string_view kBlanks = " \t\r\n\v\f";

// What makers leave in the serial field of machines they did not number, compared in any
// case and without the dots and blanks they end in (so "To Be Filled By O.E.M" is the
// first); a serial of zeros alone is none too, at any length.
constexpr std::string_view kPlaceholderSerials[] = {
    "To be filled by O.E.M",
    "System Serial Number",
    "Chassis Serial Number",
    "Base Board Serial Number",
    "Default string",
    "Not Specified",
    "Not Applicable",
    "None",
    "N/A",
    "Invalid",
    "0123456789",
    "123456789",
    "1234567890",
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

std::string_view withoutTrailingDots(std::string_view text) {
  const size_t last = text.find_last_not_of(". \t");
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

bool isPlaceholderSerial(std::string_view serial) {
  if (serial.find_first_not_of('0') == std::string_view::npos) return true;
  const std::string_view stem = withoutTrailingDots(serial);
  for (std::string_view placeholder : kPlaceholderSerials) {
    if (sameIgnoringCase(stem, placeholder)) return true;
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
