// The area's texts are single bytes in the ANSI code page of the machine that runs Orvelt
// (the host build stands in Windows-1252 for it); fleet tables and JSON are UTF-8. This is
// the one place where the two meet: every conversion between them goes through here.
#pragma once

#include <string>
#include <string_view>

namespace orvelt {

// The number of the ANSI code page: GetACP() on Windows, 1252 on the host.
unsigned ansiCodePage();

// The UTF-8 form of bytes in the ANSI code page. Every byte has one.
std::string utf8FromAnsi(std::string_view ansi);

// The ANSI bytes of valid UTF-8 text. False when a character has no byte of its own in the
// code page (no best-fit substitutes); `unheld`, when given, is then that character, UTF-8.
bool ansiFromUtf8(std::string_view utf8, std::string& ansi, std::string* unheld = nullptr);

// Whether the bytes are well-formed UTF-8: no overlong forms, no surrogates, nothing past
// U+10FFFF. ASCII is valid UTF-8.
bool isValidUtf8(std::string_view text);

// A key in the form that case-blind comparison uses: valid UTF-8 in, valid UTF-8 out, with
// the letters of Latin, Greek and Cyrillic scripts in upper case. Two keys match when their
// folded forms are equal, on every platform alike.
std::string foldKeyCase(std::string_view utf8);

}  // namespace orvelt
