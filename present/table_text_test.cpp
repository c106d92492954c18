#include "present/table_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit/table.h"

namespace orvelt {
namespace {

TEST(TableText, QuotesACellOnlyWhereItNeedsIt) {
  const struct {
    std::string cell;
    std::string written;
  } cases[] = {
      {"", ""},
      {"Ann", "Ann"},
      {"Building 4", "Building 4"},
      {"a=b.c", "a=b.c"},
      {"M\xC3\xBCller", "M\xC3\xBCller"},
      {"Smith, Ann", "\"Smith, Ann\""},
      {"room; 12", "\"room; 12\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {" padded", "\" padded\""},
      {"padded ", "\"padded \""},
      {"two\r\nlines", "\"two\r\nlines\""},
      {"a\tb", "\"a\tb\""},
  };
  for (const auto& c : cases) {
    std::string text;
    appendTableCell(text, c.cell);
    EXPECT_EQ(text, c.written) << c.cell;
  }
}

TEST(TableText, ALineIsItsCellsJoinedByCommas) {
  std::string text;
  appendTableLine(text, std::vector<std::string>{"SERIAL", "OWNERDATA.OWNERNAME"});
  appendTableLine(text, std::vector<std::string>{"PC1", "Smith, Ann", ""});
  appendTableLine(text, std::vector<std::string>{""});
  EXPECT_EQ(text, "SERIAL,OWNERDATA.OWNERNAME\r\nPC1,\"Smith, Ann\",\r\n\r\n");
}

// What is written reads back as it was: every cell that needs quotes among others.
TEST(TableText, TheReaderTakesBackWhatIsWritten) {
  const std::vector<std::string> header{"SERIAL", "OWNERDATA.OWNERNAME", "OWNERDATA.LOCATION",
                                        "OWNERDATA.DEPARTMENT"};
  const std::vector<std::vector<std::string>> rows{
      {"PC1", "Smith, Ann", " Building \"4\" ", ""},
      {"PC;2", "a;b", "x\ny", "\""},
  };
  std::string text(kTableByteOrderMark);
  appendTableLine(text, header);
  for (const auto& row : rows) appendTableLine(text, row);
  Table table;
  TableProblem problem;
  ASSERT_TRUE(readTable(std::string_view(text), table, problem)) << problem.what;
  EXPECT_EQ(table.header(), header);
  for (const auto& row : rows) {
    TableRow read;
    ASSERT_TRUE(table.findRow(row[0], read)) << row[0];
    ASSERT_EQ(read.cells.size(), row.size());
    for (size_t i = 0; i < row.size(); ++i) EXPECT_EQ(read.cells[i], row[i]) << i;
  }
}

}  // namespace
}  // namespace orvelt
