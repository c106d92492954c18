// orvelt_word_reference: prints the reference of every word of the command line, or with
// --update PAGE writes it into the page between its two lines.
//   build/host/orvelt_word_reference --update docs/reference.md
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "app/word_reference.h"

int main(int argc, char** argv) {
  if (argc == 1) {
    std::cout << orvelt::wordReference();
    return 0;
  }
  if (argc != 3 || std::string(argv[1]) != "--update") {
    std::cerr << "usage: orvelt_word_reference [--update PAGE]\n";
    return 2;
  }
  std::string page;
  {
    std::ifstream file(argv[2], std::ios::binary);
    if (!file) {
      std::cerr << "orvelt_word_reference: cannot read " << argv[2] << "\n";
      return 1;
    }
    page.assign(std::istreambuf_iterator<char>(file), {});
  }
  const auto updated = orvelt::withCurrentWordReference(page);
  if (!updated) {
    std::cerr << "orvelt_word_reference: " << argv[2] << " lacks the reference's two lines\n";
    return 1;
  }
  std::ofstream(argv[2], std::ios::binary | std::ios::trunc) << *updated;
  return 0;
}
