#include "present/column_reference.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace orvelt {
namespace {

// The guide's copy is the one the catalog makes; after a change of the catalog or of the
// reference, `orvelt_column_reference --update docs/administrators.md` makes it current.
TEST(ColumnReference, TheGuidesCopyIsCurrent) {
  std::ifstream file(ORVELT_SOURCE "/docs/administrators.md", std::ios::binary);
  ASSERT_TRUE(file);
  const std::string guide{std::istreambuf_iterator<char>(file), {}};
  const auto copy = columnReferenceIn(guide);
  ASSERT_TRUE(copy) << "docs/administrators.md lacks the lines around the column reference";
  EXPECT_EQ(*copy, columnReference())
      << "run: build/host/orvelt_column_reference --update docs/administrators.md";
}

// Every header of the catalog is named, with its limit, and the update touches nothing
// else of the guide.
TEST(ColumnReference, NamesEveryHeaderAndTheUpdateOnlyItsOwnLines) {
  const std::string reference = columnReference();
  for (const char* header :
       {"`SERIAL`", "`COMPUTERNAME`", "`OWNERDATA.OWNERPOSITION`", "`LEASEDATA.LEASE_TERM`",
        "`USERASSETDATA.WARRANTY_END`", "`PRELOADPROFILE.IMAGE`", "`USERDEVICE.`*name*",
        "`NETWORKCONNECTION.IPADDRESS1` to `NETWORKCONNECTION.IPADDRESS62`",
        "`NETWORKCONNECTION.SUBNETMASK1` to", "`NETWORKCONNECTION.LOGINNAME`"}) {
    EXPECT_NE(reference.find(header), std::string::npos) << header;
  }
  const std::string guide = "before\n" + std::string(kColumnReferenceBegin) + "old\n" +
                            std::string(kColumnReferenceEnd) + "after\n";
  EXPECT_EQ(withCurrentColumnReference(guide), "before\n" + std::string(kColumnReferenceBegin) +
                                                   reference + std::string(kColumnReferenceEnd) +
                                                   "after\n");
  EXPECT_EQ(withCurrentColumnReference("no lines\n"), std::nullopt);
  EXPECT_EQ(columnReferenceIn("before\n" + std::string(kColumnReferenceBegin)), std::nullopt);
}

}  // namespace
}  // namespace orvelt
