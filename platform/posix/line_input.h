// The host's standard input read within a deadline, by poll: a pipe held open and never
// written, or a terminal nobody types into, ends the wait at the deadline.
#pragma once

#include <chrono>
#include <string>

#include "platform/line_input.h"

namespace orvelt {

// One line of `descriptor`, read a byte at a time so that nothing past the line is taken.
LineRead readLineWithin(int descriptor, std::string& line, std::chrono::milliseconds within);

}  // namespace orvelt
