#include "platform/desktop.h"

namespace orvelt {

bool boxCanBeAnswered(const DesktopFacts& facts) {
  if (facts.stationVisible == false) return false;
  if (facts.winPe) return true;
  if (facts.session == 0u) return false;
  return facts.sessionActive != false;
}

namespace {

// 1 to 300 written in decimal digits alone; anything else is no wait of its own.
std::optional<std::chrono::seconds> shorterWait(std::string_view text) {
  if (text.empty() || text.size() > 8) return std::nullopt;
  int seconds = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    seconds = seconds * 10 + (c - '0');
  }
  if (seconds < 1 || seconds > kAnswerWithin.count()) return std::nullopt;
  return std::chrono::seconds(seconds);
}

}  // namespace

AnswerWait answerWait(bool boxCanBeAnswered, const ConsoleInputFacts& input,
                      std::optional<std::string_view> answerWithin) {
  if (boxCanBeAnswered) return {};
  if (input.console && input.processes == 1u) return {AnswerWait::Kind::NoAtOnce};
  const auto shorter = answerWithin ? shorterWait(*answerWithin) : std::nullopt;
  return {AnswerWait::Kind::ReadWithin, shorter.value_or(kAnswerWithin)};
}

std::string waitText(std::chrono::seconds wait) {
  const auto count = wait.count();
  if (count % 60 == 0 && count > 0) {
    return std::to_string(count / 60) + (count == 60 ? " minute" : " minutes");
  }
  return std::to_string(count) + (count == 1 ? " second" : " seconds");
}

}  // namespace orvelt
