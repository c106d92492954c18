// Texts from the area, a file or the command line as a message, a reason line, a warning
// or the log quotes them: a control character there would reach the terminal (an ESC) or
// split the line. The display and confirmation texts keep the values as stored.
#pragma once

#include <string>
#include <string_view>

namespace orvelt {

// The text with each byte 0x00-0x1F and 0x7F as \xNN (two upper-case hexadecimal digits);
// every other byte as it is.
std::string withControlsShown(std::string_view text);
// The same added to the end of `shown`.
void appendWithControlsShown(std::string& shown, std::string_view text);

// 'text', so shown.
std::string quoted(std::string_view text);

// A text of a table (UTF-8) as a line of Orvelt shows it, in the ANSI code page: control
// characters (C0, DEL and C1) as \xHH, a byte that is not UTF-8 as \xHH, a character the
// code page cannot hold as U+XXXX.
std::string shownText(std::string_view utf8);

// 'text', so shown.
std::string quotedUtf8(std::string_view utf8);

}  // namespace orvelt
