// orvelt_word_reference: prints the reference of every word of the command line, or with
// --update PAGE writes it into the page between its two lines.
//   build/host/orvelt_word_reference --update docs/reference.md
#include "app/word_reference.h"
#include "present/generated_page_tool.h"

int main(int argc, char** argv) {
  return orvelt::runGeneratedPageTool({"orvelt_word_reference", orvelt::kWordReferenceBegin,
                                       orvelt::kWordReferenceEnd, orvelt::wordReference},
                                      argc, argv);
}
