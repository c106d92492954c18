#include "platform/desktop.h"

#include "platform/shortened_wait.h"

namespace orvelt {

bool boxCanBeAnswered(const DesktopFacts& facts) {
  if (facts.stationVisible == false) return false;
  if (facts.winPe) return true;
  if (facts.session == 0u) return false;
  return facts.sessionActive != false;
}

AnswerWait answerWait(bool boxCanBeAnswered, const ConsoleInputFacts& input,
                      std::optional<std::string_view> answerWithin) {
  if (boxCanBeAnswered) return {};
  if (input.console && input.processes == 1u) return {AnswerWait::Kind::NoAtOnce};
  const int limit = static_cast<int>(kAnswerWithin.count());
  return {AnswerWait::Kind::ReadWithin,
          std::chrono::seconds(secondsWithin(answerWithin.value_or(""), limit, limit))};
}

std::string waitText(std::chrono::seconds wait) {
  const auto count = wait.count();
  if (count % 60 == 0 && count > 0) {
    return std::to_string(count / 60) + (count == 60 ? " minute" : " minutes");
  }
  return std::to_string(count) + (count == 1 ? " second" : " seconds");
}

}  // namespace orvelt
