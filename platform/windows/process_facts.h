// Windows only: what the entry point gathers about the process before the run, for the
// core's decisions (platform/desktop.h) and for its arguments.
#pragma once

#include <string>
#include <vector>

#include "platform/desktop.h"

namespace orvelt {

// Every argument read wide: `texts` in the ANSI code page, the conversion GetCommandLineA
// makes, so that what is stored stays what it always was; `native`, for a file name, the
// UTF-8 of the wide argument, which opens any name. When the wide line cannot be split,
// `texts` are argv's and `native` stays empty.
void readCommandLine(int argc, char** argv, std::vector<std::string>& texts,
                     std::vector<std::string>& native);

DesktopFacts desktopFacts();
ConsoleInputFacts inputFacts();

}  // namespace orvelt
