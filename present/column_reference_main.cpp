// orvelt_column_reference: prints the column reference of a fleet table, or with
// --update GUIDE writes it into the guide between its two lines.
//   build/host/orvelt_column_reference --update docs/administrators.md
#include "present/column_reference.h"
#include "present/generated_page_tool.h"

int main(int argc, char** argv) {
  return orvelt::runGeneratedPageTool({"orvelt_column_reference", orvelt::kColumnReferenceBegin,
                                       orvelt::kColumnReferenceEnd, orvelt::columnReference},
                                      argc, argv);
}
