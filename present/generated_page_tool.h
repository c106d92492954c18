// The command line of the tools that write a page's generated part:
//   TOOL             prints the part
//   TOOL --update P  writes it into page P between its two lines
#pragma once

#include <string>
#include <string_view>

namespace orvelt {

struct GeneratedPart {
  std::string_view tool;
  std::string_view begin;
  std::string_view end;
  std::string (*make)();
};

int runGeneratedPageTool(const GeneratedPart& part, int argc, char** argv);

}  // namespace orvelt
