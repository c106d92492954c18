#include "present/generated_page_tool.h"

#include <fstream>
#include <iostream>
#include <iterator>

#include "present/generated_text.h"

namespace orvelt {

int runGeneratedPageTool(const GeneratedPart& part, int argc, char** argv) {
  if (argc == 1) {
    std::cout << part.make();
    return 0;
  }
  if (argc != 3 || std::string(argv[1]) != "--update") {
    std::cerr << "usage: " << part.tool << " [--update PAGE]\n";
    return 2;
  }
  std::string page;
  {
    std::ifstream file(argv[2], std::ios::binary);
    if (!file) {
      std::cerr << part.tool << ": cannot read " << argv[2] << "\n";
      return 1;
    }
    page.assign(std::istreambuf_iterator<char>(file), {});
  }
  const auto updated = withGenerated(page, part.begin, part.end, part.make());
  if (!updated) {
    std::cerr << part.tool << ": " << argv[2] << " lacks the reference's two lines\n";
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << *updated;
  out.flush();
  if (!out) {
    std::cerr << part.tool << ": cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}

}  // namespace orvelt
