#include "platform/desktop.h"

namespace orvelt {

bool boxCanBeAnswered(const DesktopFacts& facts) {
  if (facts.stationVisible == false) return false;
  if (facts.winPe) return true;
  if (facts.session == 0u) return false;
  return facts.sessionActive != false;
}

bool answersNoWithoutReading(bool boxCanBeAnswered, const ConsoleInputFacts& input) {
  return !boxCanBeAnswered && input.console && input.processes == 1u;
}

}  // namespace orvelt
