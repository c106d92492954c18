// Windows only: the wide (UTF-16) texts of the Windows API and the byte texts of the rest of
// Orvelt, converted in one place. File names travel as UTF-8 and are opened wide; the
// command line is read wide and its texts kept in the ANSI code page, as GetCommandLineA
// would give them; console output is written wide.
#pragma once

#include <string>
#include <string_view>

namespace orvelt {

// A lone surrogate becomes U+FFFD.
std::wstring wideFromUtf8(std::string_view utf8);
std::string utf8FromWide(std::wstring_view wide);

// What GetCommandLineA holds for these characters: WideCharToMultiByte(CP_ACP, 0, ...), best
// fit and '?' for a character the code page lacks.
std::string ansiFromWideAsCommandLine(std::wstring_view wide);

// Bytes in the ANSI code page, as wide text.
std::wstring wideFromAnsi(std::string_view ansi);

// MultiByteToWideChar and WideCharToMultiByte of a whole text, with the code page's number
// and MultiByteToWideChar's flags; empty when the conversion fails.
std::wstring wideFrom(unsigned codePage, unsigned long flags, std::string_view text);
std::string bytesFrom(unsigned codePage, std::wstring_view wide);

}  // namespace orvelt
