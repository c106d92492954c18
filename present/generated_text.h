// A page's generated part: the text between two marker lines, which a tool writes and a
// test compares with what the sources make.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvelt {

// The text between the two lines (which it does not hold); none when one is missing.
std::optional<std::string> generatedIn(std::string_view page, std::string_view begin,
                                       std::string_view end);

// The page with `text` between the two lines; none when one is missing.
std::optional<std::string> withGenerated(std::string_view page, std::string_view begin,
                                         std::string_view end, std::string_view text);

}  // namespace orvelt
