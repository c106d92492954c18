#include "edit/spreadsheet_shape.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

#include "edit/safe_text.h"

namespace orvelt {
namespace {

constexpr std::string_view kAdvice = "; import every column as Text";
// Spreadsheets keep 15 significant digits of a number.
constexpr size_t kSpreadsheetDigits = 15;
// A decimal of binary origin: this many nines or zeros in a row after the point.
constexpr size_t kArtefactRun = 6;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

size_t digitsAt(std::string_view text, size_t from) {
  size_t end = from;
  while (end < text.size() && isDigit(text[end])) ++end;
  return end - from;
}

std::string withoutLeadingZeros(std::string_view digits) {
  const size_t first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? "0" : std::string(digits.substr(first));
}

// d.dddE+NN or d.dddE-NN, as spreadsheets write it (the exponent's sign always given).
std::string scientific(std::string_view cell) {
  size_t at = cell.starts_with('-') ? 1 : 0;
  const std::string sign(cell.substr(0, at));
  if (digitsAt(cell, at) != 1) return {};
  std::string digits(1, cell[at++]);
  if (at < cell.size() && cell[at] == '.') {
    const size_t fraction = digitsAt(cell, ++at);
    if (fraction == 0) return {};
    digits += cell.substr(at, fraction);
    at += fraction;
  }
  if (at + 2 > cell.size() || (cell[at] != 'E' && cell[at] != 'e')) return {};
  const char exponentSign = cell[at + 1];
  if (exponentSign != '+' && exponentSign != '-') return {};
  const size_t exponentDigits = digitsAt(cell, at + 2);
  if (exponentDigits == 0 || exponentDigits > 3 || at + 2 + exponentDigits != cell.size()) {
    return {};
  }
  const int exponent = std::stoi(std::string(cell.substr(at + 2)));
  // The value written out: digits[0] stands before the point, shifted by the exponent.
  const size_t significant = digits.find_last_not_of('0') + 1;
  std::string value;
  if (exponentSign == '+' || exponent == 0) {
    const size_t point = 1 + static_cast<size_t>(exponent);
    std::string whole = digits;
    if (whole.size() < point) whole.append(point - whole.size(), '0');
    value = whole.substr(0, point);
    const std::string rest = whole.substr(point, significant > point ? significant - point : 0);
    if (!rest.empty()) value += "." + rest;
  } else {
    value =
        "0." + std::string(static_cast<size_t>(exponent) - 1, '0') + digits.substr(0, significant);
  }
  value = sign + value;
  std::string said =
      quoted(cell) +
      " is a number in a spreadsheet's scientific notation: the cell probably held " + value;
  if (significant >= kSpreadsheetDigits) {
    said += ", or a longer number whose digits after the 15th (and leading zeros) are lost";
  } else {
    std::string shortForm = digits.substr(0, 1);
    if (significant > 1) shortForm += "." + digits.substr(1, significant - 1);
    said += " (or " + sign + shortForm + "e" + (exponentSign == '-' ? "-" : "") +
            std::to_string(exponent) + ")";
  }
  return said + std::string(kAdvice);
}

// Numbers separated by `separator`, each of the given digit counts (a range each).
std::optional<std::vector<std::string>> parts(
    std::string_view text, char separator,
    std::initializer_list<std::pair<size_t, size_t>> widths) {
  std::vector<std::string> found;
  size_t at = 0;
  for (const auto& [fewest, most] : widths) {
    if (!found.empty()) {
      if (at >= text.size() || text[at] != separator) return std::nullopt;
      ++at;
    }
    const size_t n = digitsAt(text, at);
    if (n < fewest || n > most) return std::nullopt;
    found.emplace_back(text.substr(at, n));
    at += n;
  }
  if (at != text.size()) return std::nullopt;
  return found;
}

// 01/02/26 or 1/2/2026 (a month and a day first: what 1/2 becomes); 2024/11/20.
std::string date(std::string_view cell) {
  const auto dayFirst = parts(cell, '/', {{1, 2}, {1, 2}, {2, 4}});
  if (dayFirst && (*dayFirst)[2].size() != 3) {
    return quoted(cell) + " is a spreadsheet's date: the cell probably held " +
           withoutLeadingZeros((*dayFirst)[0]) + "/" + withoutLeadingZeros((*dayFirst)[1]) +
           " or another form of a date" + std::string(kAdvice);
  }
  const auto yearFirst = parts(cell, '/', {{4, 4}, {2, 2}, {2, 2}});
  if (yearFirst) {
    return quoted(cell) + " is a spreadsheet's date: the cell probably held " + (*yearFirst)[0] +
           "-" + (*yearFirst)[1] + "-" + (*yearFirst)[2] + std::string(kAdvice);
  }
  return {};
}

// 03:04:00 AM, 15:04:00: a time with its seconds, which no one types for 3:4.
std::string time(std::string_view cell) {
  std::string_view clock = cell;
  int afternoon = -1;  // no AM or PM
  for (const std::string_view half : {" AM", " PM"}) {
    if (clock.ends_with(half)) {
      afternoon = half == " PM" ? 1 : 0;
      clock.remove_suffix(half.size());
    }
  }
  const auto hms = parts(clock, ':', {{1, 2}, {2, 2}, {2, 2}});
  if (!hms) return {};
  int hours = std::stoi((*hms)[0]);
  if (afternoon == 1 && hours < 12) hours += 12;
  if (afternoon == 0 && hours == 12) hours = 0;
  return quoted(cell) + " is a spreadsheet's time: the cell probably held " +
         std::to_string(hours) + ":" + withoutLeadingZeros((*hms)[1]) + std::string(kAdvice);
}

// 4.1199999999999999999 or 4.1200000000000001: the binary fraction nearest a decimal,
// written out; the decimal is what it rounds to.
std::string artefact(std::string_view cell) {
  const size_t negative = cell.starts_with('-') ? 1 : 0;
  const size_t whole = digitsAt(cell, negative);
  if (whole == 0 || negative + whole >= cell.size() || cell[negative + whole] != '.') return {};
  const size_t point = negative + whole;
  const std::string_view fraction = cell.substr(point + 1);
  if (fraction.empty() || digitsAt(cell, point + 1) != fraction.size()) return {};
  std::string number(cell.substr(negative, whole));
  std::string kept;
  const size_t nines = fraction.find(std::string(kArtefactRun, '9'));
  const size_t zeros = fraction.find(std::string(kArtefactRun, '0'));
  if (nines != std::string_view::npos &&
      fraction.find_first_not_of('9', nines) == std::string_view::npos) {
    // Round up at the last digit before the nines.
    std::string digits = number + std::string(fraction.substr(0, nines));
    size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0) {
      digits.insert(digits.begin(), '1');
    } else {
      ++digits[i - 1];
    }
    // As many digits after the point as stood before the nines.
    const size_t wholeDigits = digits.size() - nines;
    number = digits.substr(0, wholeDigits);
    kept = digits.substr(wholeDigits);
  } else if (zeros != std::string_view::npos) {
    // A few digits of noise after the zeros; zeros alone to the end are a decimal as typed.
    const size_t noise = fraction.find_first_not_of('0', zeros);
    if (noise == std::string_view::npos || fraction.size() - noise > 3) return {};
    kept = std::string(fraction.substr(0, zeros));
  } else {
    return {};
  }
  while (!kept.empty() && kept.back() == '0') kept.pop_back();
  const std::string value =
      std::string(negative ? "-" : "") + number + (kept.empty() ? "" : "." + kept);
  return quoted(cell) + " is how a spreadsheet writes a decimal it stored in binary: the cell " +
         "probably held " + value + std::string(kAdvice);
}

}  // namespace

std::string spreadsheetConversion(std::string_view cell, CellKind kind) {
  if (!mayHaveSpreadsheetShape(cell)) return {};
  std::string said = scientific(cell);
  if (!said.empty() || kind == CellKind::Key) return said;
  for (const auto shape : {date, time, artefact}) {
    said = shape(cell);
    if (!said.empty()) return said;
  }
  return {};
}

}  // namespace orvelt
