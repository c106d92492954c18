// The variables that tests set to shorten a wait (ORVELT_ANSWER_WITHIN, ORVELT_PROVIDER_WITHIN,
// ORVELT_LOCK_WITHIN): a number of seconds that can only make a wait shorter, never longer.
#pragma once

#include <string_view>

namespace orvelt {

// The seconds that `text` gives, when it is a plain decimal number from 1 to `limit`;
// anything else (empty, blanks, a sign, 0, too large) is ignored and gives `otherwise`.
int secondsWithin(std::string_view text, int limit, int otherwise);

}  // namespace orvelt
