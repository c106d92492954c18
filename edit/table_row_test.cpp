/*
 * Checks how the cells of a fleet table become assignments in a catalog, and which texts are
 * turned away. The first tests give single texts to cellRefusal and cellFault and compare the
 * reason or the converted bytes. Two of the row tests go through apply(), which makes the columns
 * ready from the header, applies the row and then exports the catalog, so that what the callback
 * was told and what was stored are both compared. Each row test makes its own catalog, so no state
 * passes between them.
 */
#include "edit/table_row.h"

#include <gtest/gtest.h>

#include "present/export.h"

namespace orvelt {
namespace {

// On the host the ANSI code page is the stand-in Windows-1252.
TEST(CellRefusal, TakesWhatTheExportCarriesBackInThisCodePage) {
  // A refusal quotes the cell in the code page, with what cannot stand there spelled out: the LF
  // as \x0A and a character outside the page as U+4E2D, while the ë before it stays as its byte
  // EB.
  const struct {
    std::string cell;
    std::string refusal;  // empty: taken
    std::string ansi;
  } cases[] = {
      {"Ann", "", "Ann"},
      {"", "", ""},
      {"M\xC3\xBCller \xE2\x82\xAC", "", "M\xFCller \x80"},  // ü and € have bytes in 1252
      {"Building 4\nRoom 2", "'Building 4\\x0ARoom 2' holds a line break", ""},
      {"a\r\nb", "'a\\x0D\\x0Ab' holds a line break", ""},
      {"a\tb", "'a\\x09b' holds a TAB", ""},
      {"bell\x07", "'bell\\x07' holds a control character", ""},
      {"del\x7F", "'del\\x7F' holds a control character", ""},
      {"c1 \xC2\x81", "'c1 \\x81' holds a control character", ""},  // U+0081: 1252 has it
      {"Zo\xC3\xAB \xE4\xB8\xAD",
       "'Zo\xEB U+4E2D' holds a character that code page 1252 cannot hold", ""},
      {"bad \xFF", "'bad \\xFF' holds a character that code page 1252 cannot hold", ""},
      // Longer cells are looked at eight bytes at a time: what stands at either end of the
      // printable range, and a fault in the first eight, the next eight or after them.
      {" !Room 4~, desk 2~", "", " !Room 4~, desk 2~"},
      {"Room 4\x1F desk 2", "'Room 4\\x1F desk 2' holds a control character", ""},
      {"Room 4, \x7F desk 2", "'Room 4, \\x7F desk 2' holds a control character", ""},
      {"Room 4, desk 2\x01", "'Room 4, desk 2\\x01' holds a control character", ""},
      {"Room 4, desk \xC3\xBC!", "", "Room 4, desk \xFC!"},
  };
  for (const auto& c : cases) {
    // A start value that no case expects: for the empty cell, the expected empty text then shows
    // that cellRefusal wrote `ansi` and did not just leave it alone.
    std::string ansi = "unchanged";
    EXPECT_EQ(cellRefusal(c.cell, ansi), c.refusal) << c.cell;
    if (c.refusal.empty()) {
      EXPECT_EQ(ansi, c.ansi) << c.cell;
    }
  }
}

TEST(CellFault, SaysWhatKeepsATextOutOfACell) {
  // U+00A0 is taken because the second run of control characters ends one before it, at U+009F.
  // The text with a NUL is built with its length, since it would otherwise end at that byte.
  const struct {
    std::string text;
    std::string fault;
  } cases[] = {
      {"", ""},
      {"Building 4, room \"12\"; <b>", ""},
      {"M\xC3\xBCller \xE2\x82\xAC", ""},
      {"\xC2\xA0no-break space", ""},
      {"two\nlines", "a line break"},
      {"two\r\nlines", "a line break"},
      {"a\rb", "a line break"},
      {"a\tb", "a TAB"},
      {"a\tb\nc", "a TAB"},  // the first one
      {"a\nb\tc", "a line break"},
      {std::string("a\0b", 3), "a control character"},
      {"\x01", "a control character"},
      {"\x1F", "a control character"},
      {"\x7F", "a control character"},
      {"\xC2\x81", "a control character"},  // U+0081, which Windows-1252 gives byte 0x81
      {"\xC2\x9F", "a control character"},
  };
  for (const auto& c : cases) EXPECT_EQ(cellFault(c.text), c.fault) << c.text;
}

struct Applied {
  std::vector<std::string> cells;  // "column label: refusal" or "column label"
  // The export of the whole catalog, so a field changed in a group that the row does not name
  // would show up too.
  std::string exported;
};

Applied apply(const std::vector<std::string>& header, const TableRow& row, Catalog& catalog) {
  Applied applied;
  applyTableRow(catalog, tableColumns(header), row, [&applied](const CellAssignment& cell) {
    // The label is a view of the column's, and the columns are a temporary that goes when the
    // applyTableRow statement ends, so the text is copied here.
    applied.cells.push_back(std::to_string(cell.column) + " " + std::string(cell.label) +
                            (cell.refusal.empty() ? "" : ": " + cell.refusal));
    return true;
  });
  for (const GroupDescriptor& group : catalog.groups) {
    appendGroupExport(applied.exported, catalog, group);
  }
  return applied;
}

TEST(ApplyTableRow, AppliesEachGivenCellInTheAnsiCodePage) {
  const std::vector<std::string> header{"SERIAL",
                                        "OWNERDATA.OWNERNAME",
                                        "USERDEVICE.K\xC3\xBC"
                                        "che",
                                        "NETWORKCONNECTION.NUMNICS",
                                        "NETWORKCONNECTION.IPADDRESS2",
                                        "OWNERDATA.LOCATION",
                                        "LEASEDATA.LEASE_TERM"};
  const TableRow row{2, {"PC1", "M\xC3\xBCller", "3", "1", "", "a\tb", std::nullopt}};
  Catalog catalog;
  const Applied applied = apply(header, row, catalog);
  // NUMNICS stands left of IPADDRESS2, so it is already 1 when the empty cell for a second address
  // comes up, and there is no such entry to clear.
  EXPECT_EQ(applied.cells, (std::vector<std::string>{
                               "1 OWNERDATA.OWNERNAME",
                               "2 USERDEVICE.K\xFC"
                               "che",
                               "3 NETWORKCONNECTION.NUMNICS",
                               // IPADDRESS2 is passed over; LEASE_TERM is not given
                               "5 OWNERDATA.LOCATION: 'a\\x09b' holds a TAB",
                           }));
  // LOCATION was refused, so it has no line. IPADDRESS1 and SUBNETMASK1 have one though no cell
  // names them: NUMNICS=1 brings one entry of each into the export, at 0.0.0.0.
  EXPECT_EQ(applied.exported,
            "OWNERDATA.OWNERNAME=M\xFCller\nUSERDEVICE.K\xFC"
            "che=3\nNETWORKCONNECTION.NUMNICS=1\n"
            "NETWORKCONNECTION.IPADDRESS1=0.0.0.0\nNETWORKCONNECTION.SUBNETMASK1=0.0.0.0\n");
}

// <keep> leaves its field as it is, in the middle of a row, where an empty cell clears it;
// in any case, under any type of field, and also after a cell that made it a field.
TEST(ApplyTableRow, TheKeepCellLeavesItsFieldAlone) {
  Catalog catalog;
  for (const char* assignment :
       {"OWNERDATA.OWNERNAME=Ann", "OWNERDATA.LOCATION=HQ", "LEASEDATA.LEASE_START_DATE=20241120",
        "USERDEVICE.Room=4", "NETWORKCONNECTION.NUMNICS=1",
        "NETWORKCONNECTION.IPADDRESS1=10.0.0.5"}) {
    ASSERT_TRUE(assignText(catalog, assignment).taken) << assignment;
  }
  const std::vector<std::string> header{"SERIAL",
                                        "OWNERDATA.OWNERNAME",
                                        "OWNERDATA.LOCATION",
                                        "LEASEDATA.LEASE_START_DATE",
                                        "USERDEVICE.Room",
                                        "NETWORKCONNECTION.NUMNICS",
                                        "NETWORKCONNECTION.IPADDRESS1",
                                        "NETWORKCONNECTION.IPADDRESS2"};
  // This row depends on being applied left to right: NUMNICS goes from 1 to 2 before the last cell
  // sets IPADDRESS2, an entry that the old count does not reach.
  const TableRow row{2, {"PC1", "<KEEP>", "", "<keep>", "<Keep>", "2", "<keep>", "10.0.0.6"}};
  const Applied applied = apply(header, row, catalog);
  // The four keep cells make no callback. The three others do, the empty LOCATION among them,
  // since clearing a field is an assignment too.
  EXPECT_EQ(applied.cells,
            (std::vector<std::string>{"2 OWNERDATA.LOCATION", "5 NETWORKCONNECTION.NUMNICS",
                                      "7 NETWORKCONNECTION.IPADDRESS2"}));
  EXPECT_EQ(applied.exported,
            "OWNERDATA.OWNERNAME=Ann\nLEASEDATA.LEASE_START_DATE=20241120\nUSERDEVICE.Room=4\n"
            "NETWORKCONNECTION.NUMNICS=2\nNETWORKCONNECTION.IPADDRESS1=10.0.0.5\n"
            "NETWORKCONNECTION.IPADDRESS2=10.0.0.6\nNETWORKCONNECTION.SUBNETMASK1=0.0.0.0\n"
            "NETWORKCONNECTION.SUBNETMASK2=0.0.0.0\n");
}

TEST(ApplyTableRow, RefusesAHeaderNameTheCodePageCannotHoldAndStopsWhenAsked) {
  const std::vector<std::string> header{"SERIAL", "USERDEVICE.\xE4\xB8\xAD", "OWNERDATA.OWNERNAME"};
  const TableRow row{4, {"PC1", "x", "Ann"}};
  Catalog catalog;
  std::vector<std::string> refusals;
  applyTableRow(catalog, tableColumns(header), row, [&refusals](const CellAssignment& cell) {
    refusals.push_back(cell.refusal);
    // Returning false after column 1 ends the row, so the valid cell in column 2 must not be
    // applied; the empty OWNERDATA group below shows that it was not.
    return false;
  });
  EXPECT_EQ(refusals,
            (std::vector<std::string>{
                "'USERDEVICE.U+4E2D' holds a character that code page 1252 cannot hold"}));
  EXPECT_EQ(catalog.group(OwnerDataIndex).state.encodedLength, 0);
}

TEST(HeaderProblem, NamesTheFirstCellThatIsNoFieldName) {
  EXPECT_EQ(headerProblem({"SERIAL", "OWNERDATA.OWNERNAME", "USERDEVICE.Any name",
                           "NETWORKCONNECTION.IPADDRESS62"}),
            "");
  // The number counts from 1 and includes the key's cell: OWNERDATA.PHONE has index 2 in the
  // vector and is field 3.
  EXPECT_EQ(headerProblem({"SERIAL", "OWNERDATA.OWNERNAME", "OWNERDATA.PHONE"}),
            "'OWNERDATA.PHONE' is not a field name (field 3 of the header)");
  EXPECT_EQ(headerProblem({"SERIAL", "OWNERDATA.OWNERNAME=x"}),
            "'OWNERDATA.OWNERNAME=x' is not a field name (field 2 of the header)");
}

}  // namespace
}  // namespace orvelt
