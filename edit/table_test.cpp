/*
 * Checks the reading of fleet tables: readTable and the lookups of the Table it fills,
 * checkEveryRow, which goes on after a faulty row, and small helpers such as undoQuotes and
 * isKeepCell. Tables are written out as bytes, with the result or the refusal's line and reason
 * next to them in two lists that drive the parameterized suites. RandomFleet makes further tables,
 * for which two ways of reading are compared with each other instead of with a written result.
 * Large numbered tables make the key index grow. Cases with bytes that are not UTF-8 expect
 * Windows-1252 as the code page.
 */
#include "edit/table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "edit/table_scan.h"

namespace orvelt {
namespace {

using Cells = std::vector<std::optional<std::string>>;
// A cell past the end of a short row, which is not the same as an empty one: under the header
// SERIAL,A,B the row `PC2,z` gives no B, while `PC2,z,` gives an empty B.
const std::optional<std::string> kNotGiven;

struct Lookup {
  // The key as a caller asks for it. It may differ from the row's own text in case and outer
  // blanks; `cells` holds the row's text, so `PC1` can find the cell ` pc1 `.
  std::string key;
  int line;  // 0: no row
  Cells cells;
};

struct ReadCase {
  const char* name;
  std::string text;
  TableKey key;
  std::vector<std::string> header;
  int headerLine;
  size_t rows;
  std::vector<Lookup> lookups;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of its
// type. Without it, messages would show the case as a dump of its bytes instead of its name.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadTable : public ::testing::TestWithParam<ReadCase> {};

// Looks at one table in three ways that must agree: the written lookups, forEachRow in file order,
// and findRow with the key cell that each visited row holds. A case with few lookups thus still
// has all its rows found by key.
TEST_P(ReadTable, GivesHeaderAndRows) {
  const ReadCase& c = GetParam();
  Table table;
  TableProblem problem;
  ASSERT_TRUE(readTable(c.text, table, problem)) << problem.line << ": " << problem.what;
  EXPECT_EQ(table.key(), c.key);
  EXPECT_EQ(table.header(), c.header);
  EXPECT_EQ(table.headerLine(), c.headerLine);
  EXPECT_EQ(table.rowCount(), c.rows);
  for (const Lookup& lookup : c.lookups) {
    TableRow row;
    ASSERT_EQ(table.findRow(lookup.key, row), lookup.line != 0) << "key '" << lookup.key << "'";
    if (lookup.line == 0) continue;
    EXPECT_EQ(row.line, lookup.line) << "key '" << lookup.key << "'";
    EXPECT_EQ(row.cells, lookup.cells) << "key '" << lookup.key << "'";
  }
  // Every row in file order, each as its key finds it.
  std::vector<TableRow> rows;
  EXPECT_TRUE(table.forEachRow([&rows](const TableRow& row) {
    rows.push_back(row);
    return true;
  }));
  ASSERT_EQ(rows.size(), c.rows);
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) {
      EXPECT_LT(rows[i - 1].line, rows[i].line);
    }
    TableRow found;
    // The key cell keeps its blanks, so for a row such as ` pc1 ,x` this also asks findRow for a
    // key with blanks around it. The optional is tested first, as reading an empty one is
    // undefined.
    ASSERT_TRUE(rows[i].cells[0] && table.findRow(*rows[i].cells[0], found));
    EXPECT_EQ(found.line, rows[i].line);
    EXPECT_EQ(found.cells, rows[i].cells);
  }
  size_t visited = 0;
  // The callback says stop at the second row. forEachRow must then return false and call it no
  // more; with no row or only one it is never told to stop and returns true, hence `c.rows < 2`.
  EXPECT_EQ(table.forEachRow([&visited](const TableRow&) { return ++visited < 2; }), c.rows < 2);
  EXPECT_EQ(visited, std::min<size_t>(c.rows, 2));
}

const std::vector<std::string> kHeaderAB{"SERIAL", "A", "B"};

const ReadCase kReadCases[] = {
    // A row whose contents a spreadsheet deleted, not the row: skipped as an empty line is,
    // also before the header and with more separators than the header has.
    {"ClearedRowsAreBlank",
     ",,\r\n;\nSERIAL,A,B\nPC1,1,2\n,,\n\"\",\"\",\n,,,,,\nPC2,3\n,\"\",",
     TableKey::Serial,
     kHeaderAB,
     3,
     2,
     {{"PC1", 4, {"PC1", "1", "2"}}, {"PC2", 8, {"PC2", "3", kNotGiven}}}},
    // A spreadsheet's formatted but empty columns: read as absent while every row is empty
    // under them.
    {"HeaderEndsInEmptyCells",
     "SERIAL;A;B;;\"\"\r\nPC1;x;y;;\r\nPC2;z\r\nPC3;;;\"\";\r\n",
     TableKey::Serial,
     kHeaderAB,
     1,
     3,
     {{"PC1", 2, {"PC1", "x", "y"}},
      {"PC2", 3, {"PC2", "z", kNotGiven}},
      {"PC3", 4, {"PC3", "", ""}}}},
    {"HeaderEndsInBlankCells",
     "SERIAL,A, \t\nPC1,x,\n",
     TableKey::Serial,
     {"SERIAL", "A"},
     1,
     1,
     {{"PC1", 2, {"PC1", "x"}}}},
    {"CommaAndLf",
     "SERIAL,OWNERDATA.OWNERNAME,OWNERDATA.LOCATION\nPC1,Ann,Building 4\nPC2,Bob,Hall 2\n",
     TableKey::Serial,
     {"SERIAL", "OWNERDATA.OWNERNAME", "OWNERDATA.LOCATION"},
     1,
     2,
     {{"PC1", 2, {"PC1", "Ann", "Building 4"}}, {"PC2", 3, {"PC2", "Bob", "Hall 2"}}}},
    // USERDEVICE names are case-sensitive in the area: two columns.
    {"UserDeviceNamesInTwoCases",
     "SERIAL,USERDEVICE.Room,USERDEVICE.room,USERDEVICE.ROOM\nPC1,1,2,3\n",
     TableKey::Serial,
     {"SERIAL", "USERDEVICE.Room", "USERDEVICE.room", "USERDEVICE.ROOM"},
     1,
     1,
     {{"PC1", 2, {"PC1", "1", "2", "3"}}}},
    {"SemicolonAndCrLf",
     "COMPUTERNAME;A;B\r\nWS01;x,y;z\r\n",
     TableKey::ComputerName,
     {"COMPUTERNAME", "A", "B"},
     1,
     1,
     {{"WS01", 2, {"WS01", "x,y", "z"}}}},
    {"Tab",
     "serial\tA\tB\nPC1\tx;y\tz,w\n",
     TableKey::Serial,
     {"serial", "A", "B"},
     1,
     1,
     {{"PC1", 2, {"PC1", "x;y", "z,w"}}}},
    {"LeftmostSeparatorWins",
     "SERIAL;A,1;B\tC\nPC1;x,y;z\tw\n",
     TableKey::Serial,
     {"SERIAL", "A,1", "B\tC"},
     1,
     1,
     {{"PC1", 2, {"PC1", "x,y", "z\tw"}}}},
    {"OneColumnOnly", "SERIAL\nPC1\n", TableKey::Serial, {"SERIAL"}, 1, 1, {{"PC1", 2, {"PC1"}}}},
    {"ByteOrderMarkStripped",
     "\xEF\xBB\xBFSERIAL,A,B\nPC1,x,y\n",
     TableKey::Serial,
     kHeaderAB,
     1,
     1,
     {{"PC1", 2, {"PC1", "x", "y"}}}},
    {"ByteOrderMarkThenBlankRow",
     "\xEF\xBB\xBF\r\nSERIAL,A,B\r\nPC1,x,y\r\n",
     TableKey::Serial,
     kHeaderAB,
     2,
     1,
     {{"PC1", 3, {"PC1", "x", "y"}}}},
    {"CrBelongsToTheLineEnd",
     "SERIAL,A,B\r\nPC1,x,\r\nPC2,\"q\"\r\nPC3,x,y\r",
     TableKey::Serial,
     kHeaderAB,
     1,
     3,
     {{"PC1", 2, {"PC1", "x", ""}},
      {"PC2", 3, {"PC2", "q", kNotGiven}},
      {"PC3", 4, {"PC3", "x", "y"}}}},
    {"MixedLineEnds",
     "SERIAL,A,B\nPC1,x,y\r\nPC2,u,v\n",
     TableKey::Serial,
     kHeaderAB,
     1,
     2,
     {{"PC1", 2, {"PC1", "x", "y"}}, {"PC2", 3, {"PC2", "u", "v"}}}},
    {"BlankRowsEverywhere",
     "\n\r\n\nSERIAL,A,B\n\n\r\nPC1,x,y\r\n\r\n\nPC2,u,v\n\n\r\n",
     TableKey::Serial,
     kHeaderAB,
     4,
     2,
     {{"PC1", 7, {"PC1", "x", "y"}}, {"PC2", 10, {"PC2", "u", "v"}}}},
    {"LastRowWithoutLineEnd",
     "SERIAL,A,B\nPC1,x,y\nPC2,u,v",
     TableKey::Serial,
     kHeaderAB,
     1,
     2,
     {{"PC2", 3, {"PC2", "u", "v"}}}},
    {"LastRowEndsInSeparator",
     "SERIAL,A,B\nPC1,x,",
     TableKey::Serial,
     kHeaderAB,
     1,
     1,
     {{"PC1", 2, {"PC1", "x", ""}}}},
    // Letters are one another's case, in Latin, Greek and Cyrillic too; not the bytes next
    // to a-z and A-Z.
    {"CaseBlindForLettersOnly",
     "SERIAL,A\n`{,1\n@[,2\n\xC3\xA9t\xC3\xA9,3\nabcdefghijklmnopqrstuvwxyz,4\n"
     "\xD0\xB6\xD1\x83\xD0\xBA,5\n\xCE\xB1\xCE\xB2,6\n",  // жук, αβ
     TableKey::Serial,
     {"SERIAL", "A"},
     1,
     6,
     {{"`{", 2, {"`{", "1"}},
      {"@[", 3, {"@[", "2"}},
      {"@{", 0, {}},
      {"\xC3\x89T\xC3\x89", 4, {"\xC3\xA9t\xC3\xA9", "3"}},  // ÉTÉ
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 5, {"abcdefghijklmnopqrstuvwxyz", "4"}},
      {"\xD0\x96\xD0\xA3\xD0\x9A", 6, {"\xD0\xB6\xD1\x83\xD0\xBA", "5"}},  // ЖУК
      {"\xCE\x91\xCE\x92", 7, {"\xCE\xB1\xCE\xB2", "6"}},                  // ΑΒ
      {"\xC3\xA9T", 0, {}}}},
    {"QuotesUndone",
     "SERIAL,A,B,C\nPC1,\"say \"\"hi\"\"\",\"a,b;c\td\",\"\"\"\"\n",
     TableKey::Serial,
     {"SERIAL", "A", "B", "C"},
     1,
     1,
     {{"PC1", 2, {"PC1", "say \"hi\"", "a,b;c\td", "\""}}}},
    {"EmptyQuotedCell",
     "SERIAL,A,B\nPC1,\"\",\"\"\n",
     TableKey::Serial,
     kHeaderAB,
     1,
     1,
     {{"PC1", 2, {"PC1", "", ""}}}},
    {"LineEndsInsideQuotesMoveLaterLines",
     "SERIAL,A,B\n\"PC1\",\"two\r\nlines\",\"x\ny\"\nPC2,\"\n\n\",w\nPC3,u,v\n",
     TableKey::Serial,
     kHeaderAB,
     1,
     3,
     {{"PC1", 2, {"PC1", "two\r\nlines", "x\ny"}},
      {"PC2", 5, {"PC2", "\n\n", "w"}},
      {"PC3", 8, {"PC3", "u", "v"}}}},
    {"QuotedHeaderCellsWithLineEnd",
     "\"SERIAL\",\"A\nB\",\"C\"\"\"\nPC1,x,y\n",
     TableKey::Serial,
     {"SERIAL", "A\nB", "C\""},
     1,
     1,
     {{"PC1", 3, {"PC1", "x", "y"}}}},
    {"FewerFieldsAreNotGiven",
     "SERIAL,A,B,C\nPC1,a\nPC2,a,,\nPC3\nPC4,a,\n",
     TableKey::Serial,
     {"SERIAL", "A", "B", "C"},
     1,
     4,
     {{"PC1", 2, {"PC1", "a", kNotGiven, kNotGiven}},
      {"PC2", 3, {"PC2", "a", "", ""}},
      {"PC3", 4, {"PC3", kNotGiven, kNotGiven, kNotGiven}},
      {"PC4", 5, {"PC4", "a", "", kNotGiven}}}},
    {"BlanksOfCellsKept",
     "SERIAL,A,B\nPC1, Ann ,\" x\t\"\n",
     TableKey::Serial,
     kHeaderAB,
     1,
     1,
     {{"PC1", 2, {"PC1", " Ann ", " x\t"}}}},
    {"HeaderCellsTrimmedKeyNameAnyCase",
     " ComputerName  , OWNERDATA.OWNERNAME ,\"  USERDEVICE.Room\t\"\nws1,x,y\n",
     TableKey::ComputerName,
     {"ComputerName", "OWNERDATA.OWNERNAME", "USERDEVICE.Room"},
     1,
     1,
     {{"WS1", 2, {"ws1", "x", "y"}}}},
    // The leftmost separator wins even where it could be a blank around the key's name.
    {"TabAfterKeyNameIsTheSeparator",
     "SERIAL\t,A\nPC1\t,x\n",
     TableKey::Serial,
     {"SERIAL", ",A"},
     1,
     1,
     {{"PC1", 2, {"PC1", ",x"}}}},
    {"KeysMatchCaseBlindBlanksIgnored",
     "SERIAL,A\n pc1 ,x\n\"\tPc2  \",y\nABC-9z,z\n",
     TableKey::Serial,
     {"SERIAL", "A"},
     1,
     3,
     {{"PC1", 2, {" pc1 ", "x"}},
      {"  pc1\t", 2, {" pc1 ", "x"}},
      {"pC2", 3, {"\tPc2  ", "y"}},
      {"abc-9Z ", 4, {"ABC-9z", "z"}},
      {"PC", 0, {}},
      {"PC12", 0, {}},
      {"P C1", 0, {}},
      {"", 0, {}},
      {"  ", 0, {}}}},
    {"KeyWithQuotes",
     "SERIAL,A\n\"12\"\"34\",x\n\"\"\"q\"\"\",y\n",
     TableKey::Serial,
     {"SERIAL", "A"},
     1,
     2,
     {{"12\"34", 2, {"12\"34", "x"}},
      {"\"Q\"", 3, {"\"q\"", "y"}},
      {"12\"\"34", 0, {}},
      {"1234", 0, {}}}},
    // Two keys of one 32-bit hash, as the row index hashes them.
    {"KeysOfOneHashStayApart",
     "SERIAL,A\nPC0256949,x\nPC1726746,y\n",
     TableKey::Serial,
     {"SERIAL", "A"},
     1,
     2,
     {{"PC0256949", 2, {"PC0256949", "x"}}, {"pc1726746", 3, {"PC1726746", "y"}}}},
    {"CaseBlindInUnicode",
     "SERIAL,A\nPC-\xC3\xA9,x\n",  // é
     TableKey::Serial,
     {"SERIAL", "A"},
     1,
     1,
     {{"pc-\xC3\xA9", 2, {"PC-\xC3\xA9", "x"}}, {"PC-\xC3\x89", 2, {"PC-\xC3\xA9", "x"}}}},  // É
    // Not UTF-8, so in the ANSI code page (the host's 1252): read as the UTF-8 of its text.
    {"AnsiTextDecoded",
     "SERIAL;OWNERDATA.OWNERNAME\r\nB\xE4r;M\xFCller \x80\r\n",
     TableKey::Serial,
     {"SERIAL", "OWNERDATA.OWNERNAME"},
     1,
     1,
     {{"B\xC3\x84R", 2, {"B\xC3\xA4r", "M\xC3\xBCller \xE2\x82\xAC"}}}},
    // A byte order mark says UTF-8, whatever follows.
    {"ByteOrderMarkKeepsTheBytes",
     "\xEF\xBB\xBFSERIAL,A\nPC1,M\xC3\xBCller\n",
     TableKey::Serial,
     {"SERIAL", "A"},
     1,
     1,
     {{"PC1", 2, {"PC1", "M\xC3\xBCller"}}}},
    {"HeaderOnly", "SERIAL,A,B\r\n\r\n", TableKey::Serial, kHeaderAB, 1, 0, {{"PC1", 0, {}}}},
};

// GoogleTest takes only letters, digits and underscores in the name of a parameterized test and
// wants each name once, so a new case needs a name in that form that its list does not have yet.
std::string readCaseName(const ::testing::TestParamInfo<ReadCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Cases, ReadTable, ::testing::ValuesIn(kReadCases), readCaseName);

struct RefusalCase {
  const char* name;
  std::string text;
  int line;
  // A repeated key is quoted as the later row writes it, without outer blanks and with its quotes
  // undone: the cell ` pc1` and a TAB gives 'pc1', and the cell "A""B " gives 'A"B'.
  std::string what;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RefuseTable : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefuseTable, GivesLineAndReason) {
  const RefusalCase& c = GetParam();
  Table table;
  TableProblem problem;
  EXPECT_FALSE(readTable(c.text, table, problem));
  EXPECT_EQ(problem.line, c.line);
  EXPECT_EQ(problem.what, c.what);
}

// `count` rows keyed SN00001, SN00002, ... from line 2 on.
std::string repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

std::string numberedRows(int count) {
  std::string text = "SERIAL,A\n";
  for (int i = 1; i <= count; ++i) {
    char row[32];
    std::snprintf(row, sizeof row, "SN%05d,%d\n", i, i);
    text += row;
  }
  return text;
}

const std::string kNoHeader = "the table has no header row";
const std::string kNotKey = "the first column must be SERIAL or COMPUTERNAME";
const std::string kEmptyKey = "the key is empty";

const RefusalCase kRefusalCases[] = {
    {"EmptyFile", "", 1, kNoHeader},
    {"OnlyBlankRows", "\n\r\n\n\r", 1, kNoHeader},
    {"OnlyByteOrderMark", "\xEF\xBB\xBF", 1, kNoHeader},
    {"Utf16LittleEndian", std::string("\xFF\xFES\0E\0R\0", 8), 1,
     "the table is UTF-16 text, not UTF-8 or ASCII"},
    {"Utf16BigEndian", std::string("\xFE\xFF\0S\0E\0R", 8), 1,
     "the table is UTF-16 text, not UTF-8 or ASCII"},
    {"FirstHeaderNotAKey", "ASSET,A\nPC1,x\n", 1, kNotKey},
    {"FirstHeaderAfterBlankRows", "\r\n\nNAME,A\n", 3, kNotKey},
    {"FirstHeaderLonger", "SERIALNUMBER,A\n", 1, kNotKey},
    {"FirstHeaderEmpty", ",SERIAL\n", 1, kNotKey},
    {"FirstHeaderWithByteOrderMarkInside", "\xEF\xBB\xBF\xEF\xBB\xBFSERIAL,A\n", 1, kNotKey},
    {"SeparatorInsideHeaderQuotesIgnored", "\"SERIAL;X\",A\n", 1, kNotKey},
    {"HeaderCellEmpty", "SERIAL,A,,B\nPC1,x,y,z\n", 1, "field 3 of the header is empty"},
    {"HeaderCellInTheMiddleEmpty", "SERIAL,,A\n", 1, "field 2 of the header is empty"},
    {"HeaderCellInTheMiddleOnlyBlanks", "SERIAL, ,A\nPC1,,x\n", 1,
     "field 2 of the header is empty"},
    {"ValueUnderAnEmptyHeaderCell", "SERIAL,A,,\nPC1,x,,\nPC2,y,,z\nPC3,w\n", 3,
     "field 4 holds a value, but the header's field 4 is empty"},
    {"BlanksUnderAnEmptyHeaderCell", "SERIAL;A; \r\nPC1;x; \r\n", 2,
     "field 3 holds a value, but the header's field 3 is empty"},
    {"MoreFieldsThanTheHeaderWithItsEmptyCells", "SERIAL,A,\nPC1,x,,\n", 2,
     "row has 4 fields, the header has 3"},
    {"HeaderTwiceCaseBlind", "SERIAL,OWNERDATA.OWNERNAME,B, ownerdata.ownername\n", 1,
     "the header 'ownerdata.ownername' appears twice (fields 2 and 4)"},
    {"KeyHeaderTwice", "\n SERIAL,A,\"serial\"\n", 2,
     "the header 'serial' appears twice (fields 1 and 3)"},
    // A USERDEVICE name is one column in any case of its group's name, and in its own case.
    {"UserDeviceNameTwice", "SERIAL,USERDEVICE.Room,userdevice.Room\n", 1,
     "the header 'userdevice.Room' appears twice (fields 2 and 3)"},
    {"RowWithMoreFields", "SERIAL,A,B,C\nPC1,1,2,3\nPC2,1,2,3,4,5\n", 3,
     "row has 6 fields, the header has 4"},
    {"RowEndingInExtraSeparator", "SERIAL;A\nPC1;x;\n", 2, "row has 3 fields, the header has 2"},
    {"MoreFieldsAfterMultiLineQuote", "SERIAL,A\nPC1,\"x\ny\"\n\nPC2,1,2\n", 5,
     "row has 3 fields, the header has 2"},
    {"QuoteOpenInHeader", "SERIAL,\"A\nPC1,x\n", 1, "field 2 leaves a quote open"},
    {"QuoteOpenWhereTheFieldBegins", "SERIAL,A,B\nPC1,x,y\nPC2,\"a\nb\",\"c\nd\n", 4,
     "field 3 leaves a quote open"},
    {"QuoteOpenInLastRowWithoutLineEnd", "SERIAL,A\nPC1,x\n\"PC2", 3,
     "field 1 leaves a quote open"},
    {"QuoteInsideUnquotedField", "SERIAL,A\nPC1,12\" monitor\n", 2,
     "field 2 holds a quote but does not start with one"},
    {"BlankBeforeOpeningQuote", "SERIAL,A\n \"PC1\",x\n", 2,
     "field 1 holds a quote but does not start with one"},
    {"TextAfterClosingQuote", "SERIAL,A\nPC1,\"x\"y\n", 2,
     "field 2 has text after its closing quote"},
    {"BlankAfterClosingQuote", "SERIAL;A;B\nPC1;\"x\" ;y\n", 2,
     "field 2 has text after its closing quote"},
    {"TextAfterQuoteOfMultiLineField", "SERIAL,A,B\nPC1,\"x\ny\"z,w\n", 2,
     "field 2 has text after its closing quote"},
    {"CarriageReturnAloneEndsNoLine", "SERIAL,A\rPC1,x\r", 1,
     "field 2 holds a carriage return without a line feed"},
    {"CarriageReturnAloneInARow", "SERIAL,A\nPC1,x\ry\n", 2,
     "field 2 holds a carriage return without a line feed"},
    {"KeyEmpty", "SERIAL,A\nPC1,x\n,y\n", 3, kEmptyKey},
    {"KeyOnlyBlanks", "SERIAL\tA\nPC1\tx\n  \ty\n", 3, kEmptyKey},
    {"KeyQuotedBlanks", "SERIAL,A\n\" \t\",y\n", 2, kEmptyKey},
    {"RowOfOnlyBlanks", "SERIAL,A\nPC1,x\n   \r\n", 3, kEmptyKey},
    {"KeyTwice", "SERIAL,A\nPC1,x\nPC2,y\nPC1,z\n", 4, "the key 'PC1' also stands on line 2"},
    {"KeyTwiceInAnotherCaseOfItsLetters", "SERIAL,A\nB\xC3\xA4r,x\nB\xC3\x84R,y\n", 3,
     // The message is in the code page, as every message is.
     "the key 'B\xC4R' also stands on line 2"},
    {"KeyTwiceCaseAndBlanks", "SERIAL,A\nPC1,x\nPC2,y\n pc1\t,z\n", 4,
     "the key 'pc1' also stands on line 2"},
    {"KeyTwiceQuotedAndNot", "SERIAL,A\n\"PC1\",x\nPC1,y\n", 3,
     "the key 'PC1' also stands on line 2"},
    {"KeyTwiceWithQuote", "SERIAL,A\n\"a\"\"b\",x\n\"A\"\"B \",y\n", 3,
     "the key 'A\"B' also stands on line 2"},
    {"KeyTwiceAfterMultiLineQuote", "SERIAL,A\nPC1,\"multi\r\nline\"\nPC2,x\nPC1,y\n", 5,
     "the key 'PC1' also stands on line 2"},
    {"KeyTwiceFarApart", numberedRows(3000) + "sn00001,again\n", 3002,
     "the key 'sn00001' also stands on line 2"},
    {"FaultInLastOfManyRows", numberedRows(3000) + "SN03001,\"open", 3002,
     "field 2 leaves a quote open"},
    {"FirstFaultInTheFileWins", "SERIAL,A\nPC1,x,y\n,z\n", 2, "row has 3 fields, the header has 2"},
    {"KeyTwiceBeforeAFault", "SERIAL,A\nPC1,x\nPC2,y\npc1,z\nPC3,\"open", 4,
     "the key 'pc1' also stands on line 2"},
    {"FaultBeforeAKeyTwice", "SERIAL,A\nPC1,x\nPC2,\"y\"z\nPC1,w\n", 3,
     "field 2 has text after its closing quote"},
    {"FirstOfTwoKeysTwice", "SERIAL,A\nPC2,x\nPC1,y\nPC1,z\nPC2,w\n", 4,
     "the key 'PC1' also stands on line 3"},
    {"OneKeyOnEveryRow", "SERIAL,A\n" + repeated("SN1,x\n", 2000), 3,
     "the key 'SN1' also stands on line 2"},
};

std::string refusalCaseName(const ::testing::TestParamInfo<RefusalCase>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, RefuseTable, ::testing::ValuesIn(kRefusalCases), refusalCaseName);

// Enough rows for the row index to grow many times.
TEST(ReadTable, FindsEachOfManyNearlyEqualKeys) {
  constexpr int kRows = 3000;
  Table table;
  TableProblem problem;
  ASSERT_TRUE(readTable(numberedRows(kRows), table, problem)) << problem.what;
  EXPECT_EQ(table.rowCount(), static_cast<size_t>(kRows));
  for (int i = 1; i <= kRows; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "sn%05d", i);
    TableRow row;
    ASSERT_TRUE(table.findRow(key, row)) << key;
    EXPECT_EQ(row.line, i + 1) << key;
    EXPECT_EQ(row.cells.at(1), std::to_string(i)) << key;
  }
  TableRow row;
  // Both keys are one digit away from a key that is there, SN03000 and SN00001, so a lookup that
  // settled for the nearest key would find a row.
  EXPECT_FALSE(table.findRow("SN03001", row));
  EXPECT_FALSE(table.findRow("SN00000", row));
}

// Random fleets: rows of plain and quoted cells (with separators, CRs, LFs and doubled quotes
// inside), blank rows, rows a spreadsheet cleared, empty columns at the header's end, both
// line ends, and now and then a byte out of place.
class RandomFleet {
 public:
  // The seed settles the whole run of numbers, so a build makes the same tables each time and a
  // failure can be met again.
  explicit RandomFleet(uint32_t seed) : seed_(seed) {}

  // The keys of the last table's rows, their quotes undone.
  std::vector<std::string> keys;

  std::string table() {
    keys.clear();
    const char separator = ",;\t"[next(3)];
    const uint32_t columns = 1 + next(4);
    std::string text = "SERIAL";
    for (uint32_t c = 1; c < columns; ++c)
      text += std::string(1, separator) + "C" + std::to_string(c);
    // Three tables in four have none. Such cells at the header's end are read as absent, but a
    // value that a row puts under one makes the table a refused one.
    const uint32_t emptyColumns = next(4) == 0 ? 1 + next(2) : 0;
    text += std::string(emptyColumns, separator);
    text += "\n";
    for (size_t rows = next(12); rows > 0; --rows) {
      if (next(8) == 0) text += next(2) ? "\n" : "\r\n";
      if (next(8) == 0) {  // cleared: its cells empty, quoted or not
        // With a header of 3 cells this is 0 to 4 separators, so a cleared row may have up to 5
        // fields. It is blank all the same and must not be refused for its length. At 0 it is a
        // plain empty line.
        for (uint32_t c = next(columns + emptyColumns + 2); c > 0; --c) {
          text += next(3) == 0 ? "\"\"" : "";
          text += separator;
        }
        text += next(3) == 0 ? "\r\n" : "\n";
        continue;
      }
      // One row in ten has a field more than the header, which is a refusal unless all its cells
      // are empty. The others have from one field to as many as the header, so cells that are not
      // given come up too.
      const uint32_t cells =
          next(10) == 0 ? columns + emptyColumns + 1 : 1 + next(columns + emptyColumns);
      for (uint32_t c = 0; c < cells; ++c) {
        if (c > 0) text += separator;
        // Under an empty header cell, mostly nothing.
        const std::string made = c >= columns && next(4) != 0 ? "" : cell(separator);
        // Noted before a byte may be put out of place below, and also when the key is empty or a
        // repeat, so the list can hold keys that the table does not have. It serves only to ask
        // two readers the same question.
        if (c == 0) keys.push_back(unquoted(made));
        text += made;
      }
      text += next(3) == 0 ? "\r\n" : "\n";
    }
    // After a CRLF this leaves a CR as the last byte, which counts as a line end there, whereas a
    // CR alone elsewhere outside quotes is a fault.
    if (next(2) == 0 && !text.empty()) text.pop_back();  // the last row without its LF
    // The byte goes in somewhere before the last one and need not do harm: an x in a plain cell
    // only makes it longer, while a quote in the middle of one is a fault.
    if (next(6) == 0)
      text.insert(next(static_cast<uint32_t>(text.size())), 1, "\"\r\n,;\t x"[next(8)]);
    return text;
  }

  // The arithmetic wraps at 32 bits, as unsigned numbers may. The low bits of such a sequence
  // repeat after a few steps, the lowest every second one, so eight are dropped before the
  // remainder is taken. `below` must not be 0; the calls here pass at least 1, also for the text's
  // size, as the text is at least as long as SERIAL.
  uint32_t next(uint32_t below) {
    seed_ = seed_ * 1664525u + 1013904223u;
    return (seed_ >> 8) % below;
  }

 private:
  // Undoes what cell() makes, without the help of undoQuotes. The cell "a""b" has six bytes: the a
  // at 1 is taken, the quote at 2 is taken and the one at 3 skipped, the b at 4 is taken, and the
  // loop ends before the closing quote at 5. It relies on inner quotes being doubled.
  static std::string unquoted(const std::string& cell) {
    if (!cell.starts_with('"')) return cell;
    std::string value;
    for (size_t i = 1; i + 1 < cell.size(); ++i) {
      value += cell[i];
      if (cell[i] == '"') ++i;
    }
    return value;
  }

  std::string cell(char separator) {
    // SN1 and `sn1 ` are one key, as are ` PC2` and the PC2 that a quoted cell can hold, so
    // repeated keys come up. The TAB is a cell's text under a comma or a semicolon, but splits the
    // field in two when the TAB is the separator.
    static const char* const kPlain[] = {"SN1", "sn1 ", " PC2", "a", "", "Building 4", "\t", "x y"};
    if (next(3) != 0) return kPlain[next(8)];
    static const char* const kQuoted[] = {"a", "\"\"", "\r\n", "\n", "sn1", " ", "\r", "PC2"};
    std::string text = "\"";
    // None to four pieces, about a quarter of them the table's separator. The only quotes among
    // them come in pairs, so the cell is well formed whatever pieces it gets; CRs and LFs inside
    // the quotes are part of its text.
    for (size_t pieces = next(5); pieces > 0; --pieces) {
      text += next(4) == 0 ? std::string(1, separator) : kQuoted[next(8)];
    }
    if (next(2) == 0) text += std::string(40, 'q');  // across the blocks of 64 bytes
    return text + "\"";
  }

  uint32_t seed_;
};

// Rows read 64 bytes at a time from the masks of their bytes are the rows that the field by
// field scanner reads, and a refusal is the same refusal.
TEST(ReadTable, ByBlocksAsFieldByField) {
  // Asked for in each table besides its own keys, so that misses are compared as well as finds.
  // Quotes are given undone: two quote characters are the key of a cell written with four between
  // its outer quotes.
  const char* const kKeys[] = {"SN1", "sn1", "PC2", "a", "Building 4", "x y", "\"\"", "\r\n"};
  RandomFleet fleets(2024);
  size_t read = 0;
  for (int i = 0; i < 600; ++i) {
    const std::string text = fleets.table();
    Table byBlocks, byFields;
    TableProblem blocksProblem, fieldsProblem;
    const bool blocksRead = readTable(text, byBlocks, blocksProblem);
    const bool fieldsRead = readTable(text, byFields, fieldsProblem, {}, TableScan::Fields);
    ASSERT_EQ(blocksRead, fieldsRead) << testing::PrintToString(text);
    if (!blocksRead) {
      // The block reader leaves a row it cannot vouch for to the scanner, from that row's start
      // and with the line it has counted. A wrong start or a wrong count would show up here as
      // another line or reason.
      ASSERT_EQ(blocksProblem.line, fieldsProblem.line) << testing::PrintToString(text);
      ASSERT_EQ(blocksProblem.what, fieldsProblem.what) << testing::PrintToString(text);
      continue;
    }
    ++read;
    ASSERT_EQ(byBlocks.rowCount(), byFields.rowCount()) << testing::PrintToString(text);
    std::vector<std::string> keys(std::begin(kKeys), std::end(kKeys));
    keys.insert(keys.end(), fleets.keys.begin(), fleets.keys.end());
    for (const std::string& key : keys) {
      TableRow blocksRow, fieldsRow;
      ASSERT_EQ(byBlocks.findRow(key, blocksRow), byFields.findRow(key, fieldsRow))
          << testing::PrintToString(key) << " in " << testing::PrintToString(text);
      EXPECT_EQ(blocksRow.line, fieldsRow.line) << testing::PrintToString(text);
      EXPECT_EQ(blocksRow.cells, fieldsRow.cells) << testing::PrintToString(text);
    }
  }
  // Enough of them are valid for the rows, not only the refusals, to be compared.
  EXPECT_GT(read, 120u);
}

// Enough rows for the keys to be sorted a byte at a time: every key is found, and a key
// twice anywhere among them is.
TEST(ReadTable, SortsTheKeysOfALargeFleet) {
  constexpr int kRows = 24000;
  const std::string rows = numberedRows(kRows);
  Table table;
  TableProblem problem;
  ASSERT_TRUE(readTable(rows, table, problem)) << problem.what;
  // A step of 97 samples 248 of the 24000 keys, and as it shares no factor with 10, the last digit
  // goes through all ten values.
  for (int i = 1; i <= kRows; i += 97) {
    char key[16];
    std::snprintf(key, sizeof key, "SN%05d", i);
    TableRow row;
    ASSERT_TRUE(table.findRow(key, row)) << key;
    EXPECT_EQ(row.line, i + 1) << key;
  }
  for (const int twice : {1, 12000, kRows}) {
    char again[32];
    std::snprintf(again, sizeof again, "sn%05d,again\n", twice);
    EXPECT_FALSE(readTable(rows + again, table, problem));
    EXPECT_EQ(problem.line, kRows + 2);
    EXPECT_EQ(problem.what, "the key 'sn" + std::string(again).substr(2, 5) +
                                "' also stands on line " + std::to_string(twice + 1));
  }
}

TEST(ReadTable, RefusalLeavesTheTableAsItWas) {
  Table table;
  TableProblem problem;
  ASSERT_TRUE(readTable("SERIAL,A\nPC1,x\n", table, problem));
  // The fault is in the last row, after another key column, another header and a valid row WS1.
  // None of these may show in the table, which must still answer for the first text.
  EXPECT_FALSE(readTable("COMPUTERNAME,B\nWS1,y\nWS1,z\n", table, problem));
  EXPECT_EQ(table.key(), TableKey::Serial);
  EXPECT_EQ(table.header(), (std::vector<std::string>{"SERIAL", "A"}));
  TableRow row;
  ASSERT_TRUE(table.findRow("PC1", row));
  EXPECT_EQ(row.cells, (Cells{"PC1", "x"}));
  EXPECT_FALSE(table.findRow("WS1", row));
}

TEST(ReadTable, OutlivesItsBytesAndCopiesStandAlone) {
  Table copy;
  {
    Table table;
    TableProblem problem;
    // Short enough to sit inside a std::string object itself.
    std::string bytes = "SERIAL\nP1\n";
    ASSERT_TRUE(readTable(bytes, table, problem));
    // The length stays the same, so the string keeps its buffer and the bytes are overwritten
    // where they stood; a table that still looked into them would find x's.
    bytes.assign(bytes.size(), 'x');
    copy = table;
    // Only the copy is left from here on. If it still pointed into text held by the first table,
    // the lookup below would read what this assignment lets go.
    table = Table();
  }
  TableRow row;
  ASSERT_TRUE(copy.findRow("p1", row));
  EXPECT_EQ(row.cells, (Cells{"P1"}));
}

}  // namespace
}  // namespace orvelt

namespace orvelt {
namespace {

// The whole first cell must be the key's name, without regard to case and outer blanks, so
// SERIALNUMBER and `# SERIAL` do not count. UTF-16 text with such a cell does, although readTable
// refuses it for its encoding; zero bytes alone are not enough, as the case with another word
// shows.
TEST(StartsWithTableHeader, IsAKeysHeaderCellOnTheFirstLineThatIsNotBlank) {
  const struct {
    std::string bytes;
    bool table;
  } cases[] = {
      {"SERIAL,OWNERDATA.OWNERNAME\n", true},
      {"computername;A\r\n", true},
      {"\r\n\n Serial \tA\n", true},
      {"\"SERIAL\",A\n", true},
      {"\xEF\xBB\xBFSERIAL\n", true},
      {"SERIAL", true},
      {std::string("\xFF\xFES\0E\0R\0I\0A\0L\0,\0", 16), true},
      // UTF-16 without its byte order mark, in either byte order.
      {std::string("S\0E\0R\0I\0A\0L\0,\0", 14), true},
      {std::string("\0\r\0\n\0S\0E\0R\0I\0A\0L", 16), true},
      {std::string("O\0W\0N\0E\0R\0", 10), false},
      // The rows a spreadsheet saves for its empty rows above the header.
      {",,,\r\n;;\nSERIAL,A\n", true},
      {"OWNERDATA.OWNERNAME=Ann\n", false},
      {"SERIALNUMBER,A\n", false},
      {"# SERIAL,A\n", false},
      {"", false},
      {"\n\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(startsWithTableHeader(c.bytes), c.table) << c.bytes;
}

// Declared ahead because TakesOneEncodingPerTable uses it before the place where it is defined.
FileBytes bytesOf(std::string_view text);

// One encoding per table: UTF-8 (with its byte order mark or not) or, when it is not
// UTF-8, the ANSI code page (Windows-1252 on the host); never both, and never UTF-16.
// ASCII is passed a block at a time: what is found must not depend on where in a block a
// character of UTF-8, or a byte that is not one, stands.
TEST(ReadTable, FindsTheEncodingWhereverACharacterStands) {
  // The 70 lengths move the characters through more places than a block of 64 bytes has, and put
  // the two bytes of ü, or the three of €, across the edge of such a block at some of them.
  for (size_t pad = 0; pad < 70; ++pad) {
    const std::string ascii(pad, 'x');
    const std::string utf8 =
        "SERIAL,A\nPC1," + ascii + "\xC3\xBC\nPC2," + ascii + "\xE2\x82\xAC" + ascii + "\n";
    Table table;
    TableProblem problem;
    ASSERT_TRUE(readTable(utf8, table, problem)) << pad;
    EXPECT_EQ(table.encoding(), TableEncoding::Utf8) << pad;
    EXPECT_FALSE(readTable(utf8 + "PC3," + ascii + "\xFC\n", table, problem)) << pad;
    EXPECT_EQ(problem.line, 4) << pad;
    EXPECT_EQ(problem.utf8Line, 2) << pad;
    // The same byte FC is no fault here: nothing in this text is UTF-8 beyond ASCII, so the whole
    // table is taken in the code page.
    const std::string ansi = "SERIAL,A\nPC1," + ascii + "\xFC" + ascii + "\xE9\n";
    ASSERT_TRUE(readTable(ansi, table, problem)) << pad;
    EXPECT_EQ(table.encoding(), TableEncoding::Ansi) << pad;
  }
}

TEST(UndoQuotes, KeepsOneOfEachDoubledQuote) {
  const struct {
    // What stands between a field's outer quotes, so its quotes come in pairs. For a"" the quote
    // at 1 is kept with the a before it and the search would go on at 3, which is the end, so
    // nothing more is added. For ""b it goes on at 2, finds no quote and adds the b.
    std::string_view content;
    std::string value;
  } cases[] = {
      {"", ""},
      {"Ann", "Ann"},
      {"\"\"", "\""},
      {"R&D \"\"Labs\"\"", "R&D \"Labs\""},
      {"\"\"\"\"", "\"\""},
      {"a\"\"", "a\""},
      {"\"\"b", "\"b"},
  };
  for (const auto& c : cases) EXPECT_EQ(undoQuotes(c.content), c.value) << c.content;
}

TEST(ReadTable, TakesOneEncodingPerTable) {
  const std::string utf16 = "the table is UTF-16 text, not UTF-8 or ASCII";
  const std::string marked =
      "the line is not UTF-8, though the table starts with UTF-8's byte order mark";
  const struct {
    const char* what;
    std::string text;
    // What checkEveryRow reports, also for a refused table; the Table's own encoding is compared
    // only when it was read. A byte that is not UTF-8 after the mark gives Utf8 and not Mixed,
    // since the mark has settled the encoding.
    TableEncoding encoding;
    std::string cell;  // PC1's cell A, UTF-8; empty: refused
    TableProblem problem;
  } cases[] = {
      {"ASCII", "SERIAL,A\nPC1,Ann\n", TableEncoding::Utf8, "Ann", {}},
      {"UTF-8", "SERIAL,A\nPC1,J\xC3\xBCrgen\n", TableEncoding::Utf8, "J\xC3\xBCrgen", {}},
      {"UTF-8 with its mark",
       "\xEF\xBB\xBFSERIAL,A\nPC1,J\xC3\xBCrgen\n",
       TableEncoding::Utf8,
       "J\xC3\xBCrgen",
       {}},
      {"code page",
       "SERIAL,A\nPC1,J\xFCrgen \x80\n",
       TableEncoding::Ansi,
       "J\xC3\xBCrgen \xE2\x82\xAC",
       {}},
      {"UTF-8 and a byte of the code page",
       "SERIAL,A\nPC2,x\nPC1,J\xC3\xBCrgen\nPC3,M\xFCller\n",
       TableEncoding::Mixed,
       "",
       {4, "", 3}},
      {"a byte of the code page before UTF-8",
       "SERIAL,A\nPC1,M\xFC\n\nPC3,\xC3\xBC\n",
       TableEncoding::Mixed,
       "",
       {2, "", 4}},
      {"not UTF-8 after the mark",
       "\xEF\xBB\xBFSERIAL,A\r\nPC1,a\r\nPC2,M\xFCller\r\n",
       TableEncoding::Utf8,
       "",
       {3, marked}},
      {"UTF-16 with its mark",
       std::string("\xFF\xFES\0E\0R\0I\0A\0L\0\n\0", 16),
       TableEncoding::Utf16,
       "",
       {1, utf16}},
      {"UTF-16 without its mark",
       std::string("S\0E\0R\0I\0A\0L\0\n\0", 14),
       TableEncoding::Utf16,
       "",
       {1, utf16}},
      {"UTF-16, big-endian, without its mark",
       std::string("\0S\0E\0R\0I\0A\0L\0\n", 14),
       TableEncoding::Utf16,
       "",
       {1, utf16}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Table table;
    TableProblem problem;
    const bool read = readTable(c.text, table, problem);
    std::vector<TableProblem> problems;
    const TableCheck check = checkEveryRow(
        bytesOf(c.text), {}, [](const std::vector<std::string>&, const TableRow&) {},
        [&problems](const TableProblem& p) { problems.push_back(p); });
    if (c.cell.empty()) {
      ASSERT_FALSE(read);
      EXPECT_EQ(problem.line, c.problem.line);
      EXPECT_EQ(problem.what, c.problem.what);
      EXPECT_EQ(problem.utf8Line, c.problem.utf8Line);
      // One problem and no more, where faults of single rows are reported one after another.
      // Fatal, because the next line reads the first element.
      ASSERT_EQ(problems.size(), 1u);
      EXPECT_EQ(problems[0].utf8Line, c.problem.utf8Line);
      EXPECT_EQ(check.encoding, c.encoding);
      continue;
    }
    ASSERT_TRUE(read) << problem.what;
    EXPECT_EQ(table.encoding(), c.encoding);
    EXPECT_EQ(check.encoding, c.encoding);
    EXPECT_TRUE(problems.empty());
    TableRow row;
    ASSERT_TRUE(table.findRow("PC1", row));
    EXPECT_EQ(row.cells[1], c.cell);
  }
  // With utf8Line set, the wording is the one for mixed encodings: tableProblemText gives a clause
  // without a capital or a full stop, tableProblemSentence a whole sentence. The text for a fault
  // of structure is a sentence already, so both give the same there.
  TableProblem mixed;
  mixed.line = 4;
  mixed.utf8Line = 3;
  EXPECT_EQ(tableProblemText(mixed, "f.csv"),
            "line 4 of 'f.csv' is not UTF-8 although line 3 is: save the table in one encoding");
  EXPECT_EQ(tableProblemSentence(mixed, "f.csv"),
            "Line 4 of 'f.csv' is not UTF-8 although line 3 is: save the table in one encoding.");
  const TableProblem structure{2, "the key is empty"};
  EXPECT_EQ(tableProblemText(structure, "f.csv"),
            "Line 2 of 'f.csv' is not valid: the key is empty.");
  EXPECT_EQ(tableProblemSentence(structure, "f.csv"), tableProblemText(structure, "f.csv"));
}

FileBytes bytesOf(std::string_view text) {
  FileBytes bytes(text.size());
  std::copy(text.begin(), text.end(), bytes.data());
  return bytes;
}

// Every fault in file order, the rows between them given whole; the texts are readTable's.
TEST(CheckEveryRow, GoesOnPastEachFaultOfARow) {
  const std::string text =
      "SERIAL,A,B\n"
      "PC1,x,y\n"               // 2
      "PC2,x,y,z\n"             // 3: too many fields
      ",x\n"                    // 4: no key
      "PC3,\"a\"b,c\n"          // 5: text after a quote
      "PC4,\"two\nlines\",q\n"  // 6-7
      "pc1,again\n"             // 8: the key again
      "PC5,lone\rcr\n"          // 9
      "PC6\n"                   // 10
      "PC7,\"open\n";           // 11: a quote left open, to the end
  std::vector<TableRow> rows;
  std::vector<std::string> problems;
  const TableCheck check = checkEveryRow(
      bytesOf(text), {},
      [&rows](const std::vector<std::string>&, const TableRow& row) { rows.push_back(row); },
      [&problems](const TableProblem& p) {
        problems.push_back(std::to_string(p.line) + ": " + p.what);
      });
  EXPECT_EQ(check.header, kHeaderAB);
  EXPECT_EQ(check.rows, 9u);
  EXPECT_EQ(problems, (std::vector<std::string>{
                          "3: row has 4 fields, the header has 3",
                          "4: the key is empty",
                          "5: field 2 has text after its closing quote",
                          "8: the key 'pc1' also stands on line 2",
                          "9: field 2 holds a carriage return without a line feed",
                          "11: field 2 leaves a quote open",
                      }));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].line, 2);
  EXPECT_EQ(rows[0].cells, (Cells{"PC1", "x", "y"}));
  EXPECT_EQ(rows[1].line, 6);
  EXPECT_EQ(rows[1].cells, (Cells{"PC4", "two\nlines", "q"}));
  EXPECT_EQ(rows[2].line, 10);
  EXPECT_EQ(rows[2].cells, (Cells{"PC6", kNotGiven, kNotGiven}));
}

// A table that readTable takes gives the same rows, and one it refuses the same first fault.
TEST(CheckEveryRow, AgreesWithReadTable) {
  // Written tables come before the random ones, among them one in the code page, an empty text and
  // a header name that comes twice. The last two have empty header cells at the end: with nothing
  // under them the table is read, with z under one it is refused.
  std::vector<std::string> texts{"SERIAL;A\r\nB\xE4r;M\xFCller\r\n",
                                 "SERIAL,A\nPC1,x\nPC1,y\n",
                                 "ASSET,A\n",
                                 "",
                                 "SERIAL,A,A\n",
                                 ",,\nSERIAL,A,,\nPC1,x\n,,,\nPC2,y,,\n",
                                 "SERIAL,A,\nPC1,x,\nPC2,y,z\n"};
  RandomFleet fleets(17);
  for (int i = 0; i < 300; ++i) texts.push_back(fleets.table());
  for (const std::string& text : texts) {
    Table table;
    TableProblem refused;
    const bool read = readTable(text, table, refused);
    std::vector<TableProblem> problems;
    std::vector<TableRow> rows;
    checkEveryRow(
        bytesOf(text), {},
        [&rows](const std::vector<std::string>&, const TableRow& row) { rows.push_back(row); },
        [&problems](const TableProblem& p) { problems.push_back(p); });
    EXPECT_EQ(read, problems.empty()) << text;
    if (!read) {
      ASSERT_FALSE(problems.empty());
      // Only the first problem can be compared, as readTable gives one fault while checkEveryRow
      // goes on and may give more.
      EXPECT_EQ(problems.front().line, refused.line) << text;
      EXPECT_EQ(problems.front().what, refused.what) << text;
      continue;
    }
    ASSERT_EQ(rows.size(), table.rowCount()) << testing::PrintToString(text);
    for (const TableRow& row : rows) {
      TableRow found;
      ASSERT_TRUE(table.findRow(*row.cells[0], found));
      EXPECT_EQ(found.cells, row.cells);
      EXPECT_EQ(found.line, row.line);
    }
  }
}

// The keys seen are kept in a table that grows: past the room made after the first rows
// (long rows, then many short ones), a key that stood before is found wherever it stood.
TEST(CheckEveryRow, FindsAKeyAgainAcrossAGrowingTable) {
  std::string text = "SERIAL,A\n";
  for (int row = 0; row < 70; ++row) {
    text += "LONG" + std::to_string(row) + "," + std::string(200, 'x') + "\n";  // lines 2-71
  }
  for (int row = 0; row < 3000; ++row) text += "S" + std::to_string(row) + ",y\n";  // 72-3071
  text += "long3,again\n";                                                          // 3072
  text += "s2999,again\n";                                                          // 3073
  text += "S0,again\n";                                                             // 3074
  std::vector<std::string> problems;
  size_t rows = 0;
  const TableCheck check = checkEveryRow(
      bytesOf(text), {}, [&rows](const std::vector<std::string>&, const TableRow&) { ++rows; },
      [&problems](const TableProblem& p) {
        problems.push_back(std::to_string(p.line) + ": " + p.what);
      });
  // 70 long rows, 3000 short ones and the 3 repeats. The repeats are counted here but not given to
  // the row callback, which is called 3070 times.
  EXPECT_EQ(check.rows, 3073u);
  EXPECT_EQ(rows, 3070u);
  EXPECT_EQ(problems, (std::vector<std::string>{
                          "3072: the key 'long3' also stands on line 5",
                          "3073: the key 's2999' also stands on line 3071",
                          "3074: the key 'S0' also stands on line 72",
                      }));
}

TEST(CheckEveryRow, StopsAtAFaultOfTheHeader) {
  std::vector<std::string> problems;
  // A text that is not empty from the header check becomes the reason of a problem and ends the
  // work: no row is given, and the result has neither a header nor a row count, although the table
  // itself is well formed. The other tests pass {} and so have no such check.
  const TableCheck check = checkEveryRow(
      bytesOf("SERIAL,A\nPC1,x\n"), [](const std::vector<std::string>&) { return "no good"; },
      [](const std::vector<std::string>&, const TableRow&) {
        ADD_FAILURE() << "a row after a bad header";
      },
      [&problems](const TableProblem& p) { problems.push_back(p.what); });
  EXPECT_EQ(problems, std::vector<std::string>{"no good"});
  EXPECT_TRUE(check.header.empty());
  EXPECT_EQ(check.rows, 0u);
}

// Quotes are undone before a cell is compared, so "<keep>" quoted is the keep cell too; a
// quote inside the cell's text is not.
TEST(KeepCell, InAnyCaseAndNothingElse) {
  for (const char* cell : {"<keep>", "<KEEP>", "<Keep>"}) EXPECT_TRUE(isKeepCell(cell)) << cell;
  // The text must match to the last character: a blank on either side makes it an ordinary value,
  // as blanks of cells are kept. The last one has quotes in its text, as a cell has when they were
  // doubled inside its outer quotes.
  for (const char* cell : {"", "keep", "<keep", "<keep> ", " <keep>", "<kept>", "\"<keep>\""}) {
    EXPECT_FALSE(isKeepCell(cell)) << cell;
  }
}

}  // namespace
}  // namespace orvelt
