// The merge of fleet tables as a table of inputs and the merged text, with each way a merge
// is refused.
#include "app/table_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace orvelt {
namespace {

using Cells = std::vector<std::optional<std::string>>;

// `cells` runs parallel to the header of its Input. A nullopt cell gives nothing and comes out as
// <keep>, while an empty string is a real value that comes out as an empty field.
struct InputRow {
  int line;
  Cells cells;
};

// Filled by position in the tests, so the order of the members matters. `modified` and `key` come
// last because their defaults let most inputs leave them out.
struct Input {
  std::string file;
  std::vector<std::string> header;
  std::vector<InputRow> rows;
  int64_t modified = 0;  // seconds
  TableKey key = TableKey::Serial;
};

// Every input added with its rows; the first refusal, or the merged text.
struct Merged {
  // Stays false on the early returns of merge(), so a refusal before the write looks the same to a
  // test as one by the write itself.
  bool done = false;
  std::string text;  // the table without its byte-order mark, or the refusal
  std::vector<std::string> chosen;
};

// addInput and addRow write their refusal straight into `result.text`, which is why the early
// returns need no more work. Rows belong to the input added last, so each input's rows must follow
// it before the next input is added.
Merged merge(const std::vector<Input>& inputs, bool newest = false) {
  TableMerge merge(newest);
  Merged result;
  for (const Input& input : inputs) {
    if (!merge.addInput({input.file, input.key, input.header, 1, FileTime{input.modified, 0}},
                        result.text)) {
      return result;
    }
    for (const InputRow& row : input.rows) {
      if (!merge.addRow({row.line, row.cells}, result.text)) return result;
    }
  }
  std::string text;
  std::vector<MergeProblem> problems;
  result.done = merge.write(text, problems, result.chosen, "merged.csv");
  // Just the first problem is kept. A test that needs all of them, or the input numbers they name,
  // has to use TableMerge directly.
  if (!problems.empty()) result.text = problems.front().text;
  if (result.done) {
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in
    // a function that returns Merged.
    EXPECT_TRUE(text.starts_with("\xEF\xBB\xBF"));
    // Cuts the three bytes of the mark checked above, so that the expected texts can start with
    // the key column.
    result.text = text.substr(3);
  }
  return result;
}

// Rows under this header need three cells: the key, the owner's name and the location.
const std::vector<std::string> kOwner{"SERIAL", "OWNERDATA.OWNERNAME", "OWNERDATA.LOCATION"};

TEST(TableMerge, TheUnionOfColumnsInTheExportsOrderAndARowPerKey) {
  const Merged merged = merge({
      {"a.csv",
       {"SERIAL", "OWNERDATA.OWNERNAME", "USERDEVICE.Room", "NETWORKCONNECTION.NUMNICS",
        "NETWORKCONNECTION.IPADDRESS1", "NETWORKCONNECTION.SUBNETMASK1"},
       {{2, {"PC1", "Ann", "4.12", "1", "10.0.0.1", "255.0.0.0"}}}},
      // Desk before Room: the merged table keeps that, though Room came first.
      {"b.csv",
       {"Serial", "leasedata.lease_term", "USERDEVICE.Desk", "USERDEVICE.Room", "USERDEVICE.room",
        "NETWORKCONNECTION.NUMNICS", "NETWORKCONNECTION.IPADDRESS", "NETWORKCONNECTION.IPADDRESS2",
        "NETWORKCONNECTION.SUBNETMASK1", "NETWORKCONNECTION.SUBNETMASK2"},
       {{2, {"PC2", "36", "7", "1.01", "x", "2", "10.0.0.2", "10.0.1.2", "", "0.0.0.0"}},
        {4,
         {"PC3", "", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
          std::nullopt, std::nullopt, std::nullopt}}}},
      {"c.csv", {"SERIAL", "PRELOADPROFILE.IMAGE", "OWNERDATA.OWNERNAME"}, {}},
  });
  ASSERT_TRUE(merged.done) << merged.text;
  // An empty cell and an absent one must stay apart. PC2 gave "" for SUBNETMASK1, hence the two
  // commas before 0.0.0.0. PC3 gave "" for LEASE_TERM, hence the empty third field, and <keep>
  // everywhere else.
  EXPECT_EQ(merged.text,
            "SERIAL,OWNERDATA.OWNERNAME,LEASEDATA.LEASE_TERM,PRELOADPROFILE.IMAGE,"
            "USERDEVICE.Desk,USERDEVICE.Room,USERDEVICE.room,NETWORKCONNECTION.NUMNICS,"
            "NETWORKCONNECTION.IPADDRESS1,NETWORKCONNECTION.IPADDRESS2,"
            "NETWORKCONNECTION.SUBNETMASK1,NETWORKCONNECTION.SUBNETMASK2\r\n"
            "PC1,Ann,<keep>,<keep>,<keep>,4.12,<keep>,1,10.0.0.1,<keep>,255.0.0.0,<keep>\r\n"
            "PC2,<keep>,36,<keep>,7,1.01,x,2,10.0.0.2,10.0.1.2,,0.0.0.0\r\n"
            "PC3,<keep>,,<keep>,<keep>,<keep>,<keep>,<keep>,<keep>,<keep>,<keep>,<keep>\r\n");
}

TEST(TableMerge, OneKeyInTwoInputsMergesItsEqualAndSingleCells) {
  const Merged merged = merge({
      {"a.csv", kOwner, {{2, {"PC1", "Ann", std::nullopt}}, {3, {"PC2", "Bob", "HQ"}}}},
      // The key in another case and with blanks; a keep cell is no cell.
      {"b.csv",
       {"SERIAL", "OWNERDATA.OWNERNAME", "OWNERDATA.LOCATION", "LEASEDATA.LESSOR"},
       {{2, {" pc1\t", "Ann", "Room 1", "<KEEP>"}}, {3, {"PC3", "Carl", "", "Bank"}}}},
      {"c.csv",
       {"SERIAL", "OWNERDATA.LOCATION", "LEASEDATA.LESSOR"},
       {{7, {"PC1", "Room 1", "Bank"}}}},
  });
  ASSERT_TRUE(merged.done) << merged.text;
  // The key is written as it was first spelled, PC1 and not " pc1\t", and the rows stand in the
  // order in which their keys first appeared.
  EXPECT_EQ(merged.text,
            "SERIAL,OWNERDATA.OWNERNAME,OWNERDATA.LOCATION,LEASEDATA.LESSOR\r\n"
            "PC1,Ann,Room 1,Bank\r\n"
            "PC2,Bob,HQ,<keep>\r\n"
            "PC3,Carl,,Bank\r\n");
  // Nothing had to be decided by time, so there is no note to show.
  EXPECT_TRUE(merged.chosen.empty());
}

// new.csv differs from old.csv in both columns, Anna against Ann and empty against HQ, and the
// messages name the first of them. The times 200, 100 and 50 make new.csv the winner whatever its
// place in the list.
TEST(TableMerge, DifferentCellsAreRefusedUnlessTheNewerInputWins) {
  const std::vector<Input> inputs{
      {"old.csv", kOwner, {{2, {"PC1", "Ann", "HQ"}}}, 100},
      {"new.csv", kOwner, {{5, {"pc1", "Anna", ""}}}, 200},
      {"older.csv", kOwner, {{2, {"PC1", "Ann", "Lab"}}}, 50},
  };
  const Merged refused = merge(inputs);
  EXPECT_FALSE(refused.done);
  EXPECT_EQ(refused.text,
            "'old.csv' and 'new.csv' hold different rows for SERIAL 'PC1' (column "
            "OWNERDATA.OWNERNAME).");

  const Merged newest = merge(inputs, true);
  ASSERT_TRUE(newest.done) << newest.text;
  // The empty LOCATION of new.csv wins over HQ and Lab: an empty string is a value to be written,
  // not a gap for an older row to fill.
  EXPECT_EQ(newest.text,
            "SERIAL,OWNERDATA.OWNERNAME,OWNERDATA.LOCATION\r\n"
            "PC1,Anna,\r\n");
  // One note for each row that lost, both against new.csv. old.csv and older.csv also differ from
  // each other, HQ against Lab, but that pair gets no note of its own.
  EXPECT_EQ(newest.chosen,
            (std::vector<std::string>{
                "SERIAL 'PC1': 'new.csv' was written after 'old.csv', so its row wins (column "
                "OWNERDATA.OWNERNAME is the first that differs).",
                "SERIAL 'PC1': 'new.csv' was written after 'older.csv', so its row wins (column "
                "OWNERDATA.OWNERNAME is the first that differs)."}));

  // Both inputs have the time 100 and the same owner, so LOCATION is the first column that
  // differs, HQ against Lab. With no later time to go by, the merge is refused even with newest
  // set, rather than settled by the order of the inputs.
  const Merged tie =
      merge({inputs[0], {"same.csv", kOwner, {{2, {"PC1", "Ann", "Lab"}}}, 100}}, true);
  EXPECT_FALSE(tie.done);
  EXPECT_EQ(tie.text,
            "'old.csv' and 'same.csv' hold different rows for SERIAL 'PC1' (column "
            "OWNERDATA.LOCATION). Both were last written at the same time, so -newest cannot "
            "choose.");
}

// -newest takes the later row whole: what only the older row gave does not come back, but
// what a third input gave stays, equal cells included.
TEST(TableMerge, TheNewerRowWinsWhole) {
  const std::vector<std::string> header{"SERIAL",
                                        "OWNERDATA.LOCATION",
                                        "USERDEVICE.Fax",
                                        "USERDEVICE.Room",
                                        "NETWORKCONNECTION.NUMNICS",
                                        "NETWORKCONNECTION.IPADDRESS1",
                                        "NETWORKCONNECTION.IPADDRESS2"};
  // Against `newer`, Room is equal (4) and NUMNICS is the first difference (2 against 1).
  // LOCATION, Fax and IPADDRESS2 are given by this row and not by the newer one, so they show
  // whether a losing row leaves anything behind.
  const Input older{
      "old.csv", header, {{2, {"PC1", "HQ", "9", "4", "2", "10.0.0.1", "10.0.0.2"}}}, 100};
  const Input newer{
      "new.csv",
      {"SERIAL", "USERDEVICE.Room", "NETWORKCONNECTION.NUMNICS", "NETWORKCONNECTION.IPADDRESS1"},
      {{3, {"PC1", "4", "1", "10.0.0.1"}}},
      200};
  // Its time lies between the other two, but it shares no column with `newer` except the key, so
  // it cannot conflict with it. Its HQ equals the one in `older` and must survive when `older` is
  // dropped, because this row gave it too.
  const Input third{"third.csv",
                    {"SERIAL", "OWNERDATA.OWNERNAME", "OWNERDATA.LOCATION"},
                    {{2, {"PC1", "Ann", "HQ"}}},
                    150};
  struct Case {
    const char* what;
    std::vector<Input> inputs;
    std::string row;
  };
  // With `older` gone, its LOCATION, Fax and IPADDRESS2 read <keep> and Room, NUMNICS and
  // IPADDRESS1 are those of `newer`. Adding `third` fills the owner's name and LOCATION and
  // changes nothing else.
  const Case cases[] = {
      {"the newer after the older", {older, newer}, "PC1,<keep>,<keep>,4,1,10.0.0.1,<keep>"},
      // The older row is left out, so its order of the names is not kept: Room came first.
      {"the newer before the older", {newer, older}, "PC1,<keep>,4,<keep>,1,10.0.0.1,<keep>"},
      // The older gave LOCATION first; the third gave it too.
      {"a third input's cells stay, the equal one too",
       {older, third, newer},
       "PC1,Ann,HQ,<keep>,4,1,10.0.0.1,<keep>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Merged merged = merge(c.inputs, true);
    ASSERT_TRUE(merged.done) << merged.text;
    const std::string& text = merged.text;
    // Compares from just after the header's line end. The header is left out because its columns
    // differ between the cases: Room stands before Fax in the second, and the third adds
    // OWNERNAME.
    EXPECT_EQ(text.substr(text.find("\r\n") + 2), c.row + "\r\n");
    // The same single note is expected in all three cases, so neither the order of the inputs nor
    // the third input, which loses nothing, may change it.
    EXPECT_EQ(merged.chosen,
              (std::vector<std::string>{
                  "SERIAL 'PC1': 'new.csv' was written after 'old.csv', so its row wins (column "
                  "NETWORKCONNECTION.NUMNICS is the first that differs)."}));
  }
}

TEST(TableMerge, RefusesInputsThatCannotBeOne) {
  const struct {
    const char* what;
    std::vector<Input> inputs;
    // In the circle, a.csv needs A before B, b.csv B before C, and c.csv C before A. Any two of
    // these can be kept together, so the refusal falls on the third and cannot point to one
    // opposing line, as the case of two orders does.
    std::string refusal;
  } cases[] = {
      {"two keys",
       {{"a.csv", kOwner, {}}, {"b.csv", kOwner, {}, 0, TableKey::ComputerName}},
       "'b.csv' has the key column COMPUTERNAME, 'a.csv' has SERIAL: the tables to merge must "
       "have the same key column."},
      {"an alias beside its entry",
       {{"a.csv",
         {"SERIAL", "NETWORKCONNECTION.NUMNICS", "NETWORKCONNECTION.IPADDRESS",
          "networkconnection.ipaddress1"},
         {}}},
       "Line 1 of 'a.csv' is not valid: 'NETWORKCONNECTION.IPADDRESS' and "
       "'networkconnection.ipaddress1' name the same field (fields 3 and 4)."},
      {"a field out of the export's order",
       {{"a.csv",
         {"SERIAL", "LEASEDATA.LESSOR", "OWNERDATA.OWNERNAME"},
         {{2, {"PC1", "Bank", std::nullopt}}, {3, {"PC2", "Bank", "Ann"}}}}},
       "Line 3 of 'a.csv' gives LEASEDATA.LESSOR before OWNERDATA.OWNERNAME, an order the merged "
       "table cannot keep: its columns follow the export's order of groups and fields (put those "
       "of 'a.csv' in it)."},
      {"an address entry before NUMNICS",
       {{"a.csv",
         {"SERIAL", "NETWORKCONNECTION.IPADDRESS1", "NETWORKCONNECTION.NUMNICS"},
         {{2, {"PC1", "10.0.0.1", "1"}}}}},
       "Line 2 of 'a.csv' gives NETWORKCONNECTION.IPADDRESS1 before NETWORKCONNECTION.NUMNICS, an "
       "order the merged table cannot keep: its columns follow the export's order of groups and "
       "fields (put those of 'a.csv' in it)."},
      {"names in two orders",
       {{"a.csv", {"SERIAL", "USERDEVICE.Room", "USERDEVICE.Desk"}, {{2, {"PC1", "1", "2"}}}},
        {"b.csv", {"SERIAL", "USERDEVICE.Desk", "USERDEVICE.Room"}, {{9, {"PC2", "3", "4"}}}}},
       "Line 9 of 'b.csv' gives USERDEVICE.Desk before USERDEVICE.Room, an order the merged "
       "table cannot keep: line 2 of 'a.csv' gives them the other way round."},
      {"names in a circle of three orders",
       {{"a.csv", {"SERIAL", "USERDEVICE.A", "USERDEVICE.B"}, {{2, {"PC1", "1", "2"}}}},
        {"b.csv", {"SERIAL", "USERDEVICE.B", "USERDEVICE.C"}, {{2, {"PC2", "1", "2"}}}},
        {"c.csv", {"SERIAL", "USERDEVICE.C", "USERDEVICE.A"}, {{2, {"PC3", "1", "2"}}}}},
       "Line 2 of 'c.csv' gives USERDEVICE.C before USERDEVICE.A, an order the merged table "
       "cannot keep: the rows of other tables need the other one."},
  };
  for (const auto& c : cases) {
    const Merged merged = merge(c.inputs);
    // Not fatal, so a failing case still lets the later ones run. The name of the case is streamed
    // to tell which one it was.
    EXPECT_FALSE(merged.done) << c.what;
    EXPECT_EQ(merged.text, c.refusal) << c.what;
  }
}

// Orders that only look different: a row that gives one of two columns keeps any order,
// and so does a row whose order another row only extends.
TEST(TableMerge, OrdersThatNoRowContradictsAreKept) {
  // PC1 gives Room without Desk, so a.csv sets no order for the two. PC2 needs Desk before Room
  // and PC3 needs Phone before Desk, which together leave Phone, Desk, Room. PC4 has no owner's
  // name, so the wrong order of groups in d.csv's header does no harm.
  const Merged merged = merge({
      {"a.csv",
       {"SERIAL", "USERDEVICE.Room", "USERDEVICE.Desk"},
       {{2, {"PC1", "1", std::nullopt}}}},
      {"b.csv", {"SERIAL", "USERDEVICE.Desk", "USERDEVICE.Room"}, {{2, {"PC2", "3", "4"}}}},
      {"c.csv", {"SERIAL", "USERDEVICE.Phone", "USERDEVICE.Desk"}, {{2, {"PC3", "5", "6"}}}},
      {"d.csv",
       {"SERIAL", "LEASEDATA.LESSOR", "OWNERDATA.OWNERNAME"},
       {{2, {"PC4", "Bank", std::nullopt}}}},
  });
  ASSERT_TRUE(merged.done) << merged.text;
  // OWNERNAME keeps its column although no row gives it a value: columns come from the headers,
  // while the order is bound by the rows.
  EXPECT_EQ(merged.text,
            "SERIAL,OWNERDATA.OWNERNAME,LEASEDATA.LESSOR,USERDEVICE.Phone,USERDEVICE.Desk,"
            "USERDEVICE.Room\r\n"
            "PC1,<keep>,<keep>,<keep>,<keep>,1\r\n"
            "PC2,<keep>,<keep>,<keep>,3,4\r\n"
            "PC3,<keep>,<keep>,5,6,<keep>\r\n"
            "PC4,<keep>,Bank,<keep>,<keep>,<keep>\r\n");
}

// The merged row of a key is the same in every order of the inputs: a row that differs from
// a newer row is left out, every other row adds its cells.
TEST(TableMerge, TheNewestRowsDoNotDependOnTheOrderOfTheInputs) {
  // By time b (200) is the newest, then a (100), c (50) and d (10). b beats a on the name, and a
  // beats c on LOCATION, X against Y. c shares no given cell with b, yet it is still left out
  // although a is left out itself; otherwise the result would depend on which of them came first.
  const std::vector<std::string> header{"SERIAL", "OWNERDATA.OWNERNAME", "OWNERDATA.LOCATION",
                                        "OWNERDATA.PHONE_NUMBER"};
  const Input a{"a.csv", header, {{2, {"A", "Ann", "X", std::nullopt}}}, 100};
  const Input b{"b.csv", header, {{2, {"A", "Bob", std::nullopt, std::nullopt}}}, 200};
  const Input c{"c.csv", header, {{2, {"A", std::nullopt, "Y", "1"}}}, 50};
  // d agrees with everyone it shares a column with (none), and adds a cell of its own.
  const Input d{"d.csv", {"SERIAL", "OWNERDATA.OWNERPOSITION"}, {{4, {"A", "Lead"}}}, 10};
  std::vector<Input> inputs{a, b, c, d};
  // next_permutation stops once it has reached the last ordering, so it must start from the sorted
  // one to visit them all. Both calls have to compare in the same way, and the file names are
  // distinct, so no two orderings count as equal.
  std::sort(inputs.begin(), inputs.end(),
            [](const Input& x, const Input& y) { return x.file < y.file; });
  int orders = 0;
  do {
    std::string names;
    for (const Input& input : inputs) names += input.file + " ";
    SCOPED_TRACE(names);
    const Merged merged = merge(inputs, true);
    ASSERT_TRUE(merged.done) << merged.text;
    // The header follows the export's order; the row is b's and d's, whatever came first.
    const std::string& text = merged.text;
    EXPECT_EQ(text.substr(0, text.find("\r\n")),
              "SERIAL,OWNERDATA.OWNERNAME,OWNERDATA.LOCATION,OWNERDATA.PHONE_NUMBER,"
              "OWNERDATA.OWNERPOSITION");
    // The 3 skips the line end and the one-letter key, so the comparison starts at the comma after
    // it. The phone number 1 is missing because it came from c, whose whole row is left out.
    EXPECT_EQ(text.substr(text.find("\r\n") + 3), ",Bob,<keep>,<keep>,Lead\r\n");
    std::vector<std::string> chosen = merged.chosen;
    // The notes may come in a different order for each permutation; only the set of them has to be
    // the same.
    std::sort(chosen.begin(), chosen.end());
    EXPECT_EQ(chosen, (std::vector<std::string>{
                          "SERIAL 'A': 'b.csv' was written after 'a.csv', so its row wins (column "
                          "OWNERDATA.OWNERNAME is the first that differs).",
                          "SERIAL 'A': the row of 'c.csv' is left out: 'a.csv' was written after "
                          "it and differs (column OWNERDATA.LOCATION is the first that differs).",
                      }));
    ++orders;
  } while (std::next_permutation(inputs.begin(), inputs.end(),
                                 [](const Input& x, const Input& y) { return x.file < y.file; }));
  // Four inputs have 4! = 24 orderings. This catches a loop that ended early and so proved less
  // than it seems to.
  EXPECT_EQ(orders, 24);
}

// Times are compared exactly: nanoseconds apart, and past the year 2262.
TEST(TableMerge, TellsTimesApartExactly) {
  // The two times are one nanosecond apart: {seconds, 999999999} and {seconds + 1, 0}. 9300000000
  // seconds are 9.3e18 nanoseconds, more than the 9.22e18 a signed 64-bit count can hold. With -1
  // the older time lies just before 1970 and the newer one exactly at its start. TableMerge is
  // used directly because merge() sets the nanoseconds to 0.
  for (const int64_t seconds : {int64_t{1700000000}, int64_t{9300000000}, int64_t{-1}}) {
    TableMerge merge(true);
    std::string problem;
    const std::vector<std::string> header{"SERIAL", "OWNERDATA.OWNERNAME"};
    ASSERT_TRUE(
        merge.addInput({"old.csv", TableKey::Serial, header, 1, {seconds, 999999999}}, problem));
    ASSERT_TRUE(merge.addRow({2, {"PC1", "Ann"}}, problem));
    ASSERT_TRUE(
        merge.addInput({"new.csv", TableKey::Serial, header, 1, {seconds + 1, 0}}, problem));
    ASSERT_TRUE(merge.addRow({2, {"PC1", "Bob"}}, problem));
    std::string text;
    std::vector<MergeProblem> problems;
    std::vector<std::string> chosen;
    ASSERT_TRUE(merge.write(text, problems, chosen, "out.csv")) << problems.front().text;
    EXPECT_EQ(text, "\xEF\xBB\xBFSERIAL,OWNERDATA.OWNERNAME\r\nPC1,Bob\r\n") << seconds;
  }
}

// With -skip-invalid the command leaves out the inputs a problem names, and merges again.
TEST(TableMerge, LeavesOutTheInputsAProblemNamesAndMergesTheRest) {
  TableMerge merge(false);
  std::string problem;
  const std::vector<std::string> header{"SERIAL", "OWNERDATA.OWNERNAME"};
  // The first element spells out std::tuple so that the list has a type; the two after it are
  // converted to that type.
  for (const auto& [file, key, name] :
       {std::tuple{"a.csv", "PC1", "Ann"}, {"b.csv", "PC1", "Bob"}, {"c.csv", "PC2", "Carl"}}) {
    ASSERT_TRUE(merge.addInput({file, TableKey::Serial, header, 1, {}}, problem));
    ASSERT_TRUE(merge.addRow({2, {key, name}}, problem));
  }
  std::string text;
  std::vector<MergeProblem> problems;
  std::vector<std::string> chosen;
  ASSERT_FALSE(merge.write(text, problems, chosen, "out.csv"));
  ASSERT_EQ(problems.size(), 1u);
  // Inputs are numbered from 0 in the order they were added, so these are a.csv and b.csv, which
  // disagree on PC1. c.csv has no part in the problem and is not named.
  EXPECT_EQ(problems[0].inputs, (std::vector<uint32_t>{0, 1}));
  // A refused write leaves the merge usable: the same object is written again below, without
  // adding c.csv a second time.
  for (const uint32_t input : problems[0].inputs) merge.leaveOut(input);
  problems.clear();
  ASSERT_TRUE(merge.write(text, problems, chosen, "out.csv"));
  EXPECT_EQ(text, "\xEF\xBB\xBFSERIAL,OWNERDATA.OWNERNAME\r\nPC2,Carl\r\n");
  // The counts follow what was left out: three inputs with a row each were added, and one of each
  // remains.
  EXPECT_EQ(merge.inputCount(), 1u);
  EXPECT_EQ(merge.rowCount(), 1u);
}

// Column numbers past what one byte of the store holds, keys that match only case-blind
// (also beyond ASCII), headers that many inputs share, and more keys than the first slots.
TEST(TableMerge, ManyColumnsAndKeysComeBackAsTheyWereGiven) {
  constexpr int kNames = 100;
  constexpr int kMoreKeys = 1500;
  std::vector<Input> inputs;
  for (int n = 0; n < kNames; ++n) {
    // The literal is split because a hex escape takes in every hex digit that follows: "\xA42"
    // would be read as one escape too large for a char. The keys of n0 and n1 differ only in case,
    // and so do those of n2 and n3 once n2 is replaced below.
    const std::string key = n == 1   ? "pc0"
                            : n == 3 ? "p\xC3\xA4"
                                       "2"
                                     : "PC" + std::to_string(n);
    inputs.push_back({"n" + std::to_string(n) + ".csv",
                      {"SERIAL", "USERDEVICE.Name" + std::to_string(n)},
                      {{2, {key, "v" + std::to_string(n)}}}});
  }
  inputs[2].rows[0].cells[0] =
      "P\xC3\x84"
      "2";  // the key of n3, in capitals
  // Each of these rows is an input of its own with the header of n99, so 1501 inputs share one
  // header. Every seventh cell holds a comma and quotes, which the written table must escape.
  for (int k = 0; k < kMoreKeys; ++k) {
    inputs.push_back({"more.csv",
                      {"SERIAL", "USERDEVICE.Name99"},
                      {{2, {"M" + std::to_string(k), k % 7 == 0 ? "a, \"b\"" : "c"}}}});
  }
  // Merged without newest, which works because inputs that share a key give different columns: PC0
  // gets v0 from n0 and v1 from n1.
  const Merged merged = merge(inputs);
  ASSERT_TRUE(merged.done) << merged.text;
  // Builds an expected row with <keep> in all but one or two of the name columns. The default -1
  // for `alsoGiven` matches no column number.
  const auto line = [](const std::string& key, int given, const std::string& cell,
                       int alsoGiven = -1, const std::string& alsoCell = "") {
    std::string text = key;
    for (int n = 0; n < kNames; ++n) {
      text += ',';
      text += n == given ? cell : n == alsoGiven ? alsoCell : "<keep>";
    }
    return text + "\r\n";
  };
  std::string expected = "SERIAL";
  for (int n = 0; n < kNames; ++n) expected += ",USERDEVICE.Name" + std::to_string(n);
  expected += "\r\n";
  expected += line("PC0", 0, "v0", 1, "v1");
  // Spelled in capitals because n2 comes before n3, and the first spelling of a key is the one
  // written.
  expected += line(
      "P\xC3\x84"
      "2",
      2, "v2", 3, "v3");
  // Starts at 4 because the first four inputs fold into the two rows above. With the 96 rows here
  // and the 1500 below, the table has 1598 rows.
  for (int n = 4; n < kNames; ++n)
    expected += line("PC" + std::to_string(n), n, "v" + std::to_string(n));
  for (int k = 0; k < kMoreKeys; ++k) {
    // A cell with a comma or a quote is put in quotes and its own quotes are doubled: a, "b"
    // becomes "a, ""b""". The cells stand in the last column, Name99.
    expected += line("M" + std::to_string(k), kNames - 1, k % 7 == 0 ? "\"a, \"\"b\"\"\"" : "c");
  }
  EXPECT_EQ(merged.text, expected);
}

TEST(TableMerge, NoRowsGiveTheHeaderAlone) {
  // The 0 is the default time, spelled out only to reach the key after it. An input without rows
  // is no error: the merge succeeds and gives the header.
  const Merged merged =
      merge({{"a.csv", {"COMPUTERNAME", "OWNERDATA.OWNERNAME"}, {}, 0, TableKey::ComputerName}});
  ASSERT_TRUE(merged.done);
  EXPECT_EQ(merged.text, "COMPUTERNAME,OWNERDATA.OWNERNAME\r\n");
}

}  // namespace
}  // namespace orvelt
