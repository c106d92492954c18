// orvelt_column_reference: prints the column reference of a fleet table, or with
// --update GUIDE writes it into the guide between its two lines.
//   build/host/orvelt_column_reference --update docs/administrators.md
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "present/column_reference.h"

int main(int argc, char** argv) {
  if (argc == 1) {
    std::cout << orvelt::columnReference();
    return 0;
  }
  if (argc != 3 || std::string(argv[1]) != "--update") {
    std::cerr << "usage: orvelt_column_reference [--update GUIDE]\n";
    return 2;
  }
  std::string guide;
  {
    std::ifstream file(argv[2], std::ios::binary);
    if (!file) {
      std::cerr << "orvelt_column_reference: cannot read " << argv[2] << "\n";
      return 1;
    }
    guide.assign(std::istreambuf_iterator<char>(file), {});
  }
  const auto updated = orvelt::withCurrentColumnReference(guide);
  if (!updated) {
    std::cerr << "orvelt_column_reference: " << argv[2] << " lacks the reference's two lines\n";
    return 1;
  }
  std::ofstream(argv[2], std::ios::binary | std::ios::trunc) << *updated;
  return 0;
}
