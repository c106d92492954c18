#include "present/generated_text.h"

namespace orvelt {
namespace {

struct Span {
  size_t from;
  size_t to;
};

std::optional<Span> between(std::string_view page, std::string_view begin, std::string_view end) {
  const size_t at = page.find(begin);
  if (at == std::string_view::npos) return std::nullopt;
  const size_t from = at + begin.size();
  const size_t to = page.find(end, from);
  if (to == std::string_view::npos) return std::nullopt;
  return Span{from, to};
}

}  // namespace

std::optional<std::string> generatedIn(std::string_view page, std::string_view begin,
                                       std::string_view end) {
  const auto span = between(page, begin, end);
  if (!span) return std::nullopt;
  return std::string(page.substr(span->from, span->to - span->from));
}

std::optional<std::string> withGenerated(std::string_view page, std::string_view begin,
                                         std::string_view end, std::string_view text) {
  const auto span = between(page, begin, end);
  if (!span) return std::nullopt;
  return std::string(page.substr(0, span->from)) + std::string(text) +
         std::string(page.substr(span->to));
}

}  // namespace orvelt
