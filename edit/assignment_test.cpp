/*
 * Checks assignments to single fields by their effects: the return value, the group's text
 * afterwards and the length kept for its record. Three tables of sequences feed one parameterized
 * test, which plays the steps of a case in order on a new catalog, so that later steps meet what
 * earlier ones left. The plain tests after them cover the helpers that split names and number
 * address entries; some set the catalog's NIC count by hand, to reach states apart from the
 * NUMNICS field.
 */
#include "edit/assignment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "present/display.h"
#include "present/export.h"

namespace orvelt {
namespace {

struct Step {
  std::string field;
  std::string value;
  // What assignField must return. It is true as well for steps that change nothing, such as a
  // sixth USERDEVICE name or the removal of an unknown one; false stands for an unknown field, an
  // invalid value or an address entry beyond NUMNICS.
  bool ok = true;
};

// An absent group exports as an empty text, while Display says so in words. Display also lists
// zero and empty fields, which the export leaves out.
enum class View { Export, Display };

// Assignments to one group of a fresh catalog, then the group's text and record length.
struct Sequence {
  const char* name;
  int group;
  std::vector<Step> steps;
  std::string expected;
  // 0 for an absent group. In the generic groups a text adds its length, while numbers and dates
  // are part of the fixed size: OWNERNAME=Bob makes 7 + 3 = 10, but LEASE_TERM=36 leaves LEASEDATA
  // at 13.
  int encodedLength;
  View view = View::Export;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name for a parameter;
// without it a report would show the struct's raw bytes.
void PrintTo(const Sequence& sequence, std::ostream* os) { *os << sequence.name; }

class AssignSequence : public ::testing::TestWithParam<Sequence> {};

TEST_P(AssignSequence, GivesTextAndLength) {
  const Sequence& sequence = GetParam();
  Catalog catalog;
  GroupDescriptor& group = catalog.group(sequence.group);
  for (const Step& step : sequence.steps) {
    std::string field = step.field;
    // EXPECT and not ASSERT: a wrong result is reported with its step, and the remaining steps
    // still run, so the final text is compared too.
    EXPECT_EQ(assignField(catalog, group, field, step.value), step.ok)
        << step.field << "=" << step.value;
  }
  std::string text;
  if (sequence.view == View::Export) {
    appendGroupExport(text, catalog, group);
  } else {
    appendGroupDisplay(text, catalog, group);
  }
  EXPECT_EQ(text, sequence.expected);
  // Compared apart from the text, which would not reveal a stale length: after
  // LastRemovalMakesAbsent it must be back at 0.
  EXPECT_EQ(group.state.encodedLength, sequence.encodedLength);
}

// GoogleTest wants these names unique within one instantiation and made of letters, digits and
// underscores. TextsResizeRecord occurs in two tables, which the differing prefixes keep apart.
std::string sequenceName(const ::testing::TestParamInfo<Sequence>& info) { return info.param.name; }

// Must stay above the table that uses it, since objects at namespace scope in one file are
// initialized in the order of their definitions. In LongValueKeepsFirst50 the value is cut from 60
// to 50 characters, so the record is 2 + 5 + 51 plus 4 * 2 for the unused entries, 66 in all.
const std::string kFifty(50, 'v');

// Record: 2 + (name + 1) + (value + 1) for each of the five entries, used or not.
// clang-format off
const Sequence kUserDeviceSequences[] = {
    {"AddToAbsentGroup", UserDeviceIndex, {{"Room", "12"}}, "USERDEVICE.Room=12\n", 18},
    {"NamesAreCaseSensitive", UserDeviceIndex, {{"Room", "12"}, {"room", "5"}},
     "USERDEVICE.Room=12\nUSERDEVICE.room=5\n", 23},
    {"RemovalClosesTheGap", UserDeviceIndex,
     {{"Room", "12"}, {"room", "5"}, {"Room", ""}, {"Desk", "3"}},
     "USERDEVICE.room=5\nUSERDEVICE.Desk=3\n", 22},
    {"LastRemovalMakesAbsent", UserDeviceIndex,
     {{"Room", "12"}, {"room", "5"}, {"Room", ""}, {"room", ""}}, "", 0},
    {"ReplaceKeepsPlace", UserDeviceIndex, {{"Room", "12"}, {"Desk", "3"}, {"Room", "345678"}},
     "USERDEVICE.Room=345678\nUSERDEVICE.Desk=3\n", 27},
    {"SixthNameDropped", UserDeviceIndex,
     {{"A", "1"}, {"B", "2"}, {"C", "3"}, {"D", "4"}, {"E", "5"}, {"F", "6"}},
     "USERDEVICE.A=1\nUSERDEVICE.B=2\nUSERDEVICE.C=3\nUSERDEVICE.D=4\nUSERDEVICE.E=5\n", 22},
    {"FullTableStillEdits", UserDeviceIndex,
     {{"A", "1"}, {"B", "2"}, {"C", "3"}, {"D", "4"}, {"E", "5"}, {"F", "6"}, {"C", "33"},
      {"B", ""}, {"G", "7"}},
     "USERDEVICE.A=1\nUSERDEVICE.C=33\nUSERDEVICE.D=4\nUSERDEVICE.E=5\nUSERDEVICE.G=7\n", 23},
    {"EmptyOnAbsentGroupChangesNothing", UserDeviceIndex, {{"Room", ""}, {"", "12"}}, "", 0},
    {"RemovingUnknownNameChangesNothing", UserDeviceIndex, {{"Room", "12"}, {"Desk", ""}},
     "USERDEVICE.Room=12\n", 18},
    {"LongValueKeepsFirst50", UserDeviceIndex, {{"Room", kFifty + "0123456789"}},
     "USERDEVICE.Room=" + kFifty + "\n", 66},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(AssignUserDevice, AssignSequence,
                         ::testing::ValuesIn(kUserDeviceSequences), sequenceName);

// Export lines of NETWORKCONNECTION.
std::string networkLines(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) {
    text.append("NETWORKCONNECTION.").append(line).append("\n");
  }
  return text;
}

// Record: 9 + 8 * nicCount + the two text lengths.
// clang-format off
const Sequence kNetworkSequences[] = {
    {"AddressNamesNeedNics", NetworkConnectionIndex,
     {{"IPADDRESS1", "10.0.0.1", false},
      {"IPADDRESS", "10.0.0.1", false},
      {"SUBNETMASK", "255.0.0.0", false}},
     "", 0},
    {"NumnicsMakesAbsentGroupPresent", NetworkConnectionIndex, {{"NUMNICS", "2"}},
     networkLines({"NUMNICS=2", "IPADDRESS1=0.0.0.0", "IPADDRESS2=0.0.0.0",
                   "SUBNETMASK1=0.0.0.0", "SUBNETMASK2=0.0.0.0"}),
     25},
    {"IndexedNames", NetworkConnectionIndex,
     {{"NUMNICS", "2"},
      {"IPADDRESS1", "10.0.0.1"},
      {"ipaddress2", "10.0.0.2"},
      {"IPADDRESS", "10.0.0.9"},
      {"IPADDRESS3", "1.1.1.1", false},
      {"IPADDRESS0", "1.1.1.1", false},
      {"IPADDRESS01", "1.1.1.1", false},
      {"subnetmask2", "255.0.0.0"},
      {"SUBNETMASK", "255.255.255.0"}},
     networkLines({"NUMNICS=2", "IPADDRESS1=10.0.0.9", "IPADDRESS2=10.0.0.2",
                   "SUBNETMASK1=255.255.255.0", "SUBNETMASK2=255.0.0.0"}),
     25},
    {"GatewayTestsAllFourBytes", NetworkConnectionIndex, {{"GATEWAY", "0.0.0.1"}},
     networkLines({"GATEWAY=0.0.0.1"}), 9},
    {"GatewayClearedMakesAbsent", NetworkConnectionIndex,
     {{"GATEWAY", "10.0.0.1"}, {"GATEWAY", ""}}, "", 0},
    {"EntriesBeyondLoweredNumnicsKeepGroupPresent", NetworkConnectionIndex,
     {{"NUMNICS", "2"}, {"IPADDRESS2", "10.0.0.2"}, {"NUMNICS", "0"}},
     "NETWORKCONNECTION:\n NUMNICS\t= 0\n GATEWAY\t= 0.0.0.0\n SYSTEMNAME\t= \n LOGINNAME\t= \n\n",
     9, View::Display},
    {"RaisedNumnicsBringsEntriesBack", NetworkConnectionIndex,
     {{"NUMNICS", "2"}, {"IPADDRESS2", "10.0.0.2"}, {"NUMNICS", "0"}, {"NUMNICS", "2"}},
     networkLines({"NUMNICS=2", "IPADDRESS1=0.0.0.0", "IPADDRESS2=10.0.0.2",
                   "SUBNETMASK1=0.0.0.0", "SUBNETMASK2=0.0.0.0"}),
     25},
    {"NumnicsUpAndDownWithoutEntries", NetworkConnectionIndex,
     {{"NUMNICS", "2"}, {"NUMNICS", "0"}}, "", 0},
    {"NumnicsResizesRecord", NetworkConnectionIndex,
     {{"NUMNICS", "2"}, {"SYSTEMNAME", "PC042"}, {"NUMNICS", "1"}},
     networkLines({"NUMNICS=1", "IPADDRESS1=0.0.0.0", "SUBNETMASK1=0.0.0.0", "SYSTEMNAME=PC042"}),
     22},
    {"TextsResizeRecord", NetworkConnectionIndex,
     {{"SYSTEMNAME", "PC042"}, {"LOGINNAME", "admin"}, {"loginname", "ad"}},
     networkLines({"SYSTEMNAME=PC042", "LOGINNAME=ad"}), 16},
    {"RejectedOnAbsentGroupStaysAbsent", NetworkConnectionIndex,
     {{"NUMNICS", "300", false}, {"GATEWAY", "256.0.0.0", false}, {"NETMASK", "1", false}}, "",
     0},
    {"RejectedKeepsOldValues", NetworkConnectionIndex,
     {{"NUMNICS", "1"}, {"GATEWAY", "10.0.0.1"}, {"NUMNICS", "x", false},
      {"GATEWAY", "1.2.3.x", false}, {"IPADDRESS1", "1.2.3.4.5", false}},
     networkLines({"NUMNICS=1", "GATEWAY=10.0.0.1", "IPADDRESS1=0.0.0.0", "SUBNETMASK1=0.0.0.0"}),
     17},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(AssignNetworkConnection, AssignSequence,
                         ::testing::ValuesIn(kNetworkSequences), sequenceName);

// Records with every field empty: OWNERDATA 7, LEASEDATA 13, USERASSETDATA 17,
// PRELOADPROFILE 7.
// clang-format off
const Sequence kGenericSequences[] = {
    {"FieldNameInAnyCase", OwnerDataIndex, {{"ownername", "Bob"}}, "OWNERDATA.OWNERNAME=Bob\n",
     10},
    {"UnknownFieldRejected", OwnerDataIndex, {{"OWNER", "Bob", false}, {"LEASE_TERM", "1", false}},
     "", 0},
    {"TextsResizeRecord", OwnerDataIndex,
     {{"OWNERNAME", "Ann"}, {"PHONE_NUMBER", "555"}, {"OWNERNAME", "Annabel"}},
     "OWNERDATA.OWNERNAME=Annabel\nOWNERDATA.PHONE_NUMBER=555\n", 17},
    {"LastTextClearedMakesAbsent", OwnerDataIndex, {{"OWNERNAME", "Ann"}, {"OWNERNAME", ""}}, "",
     0},
    {"NumberMakesAbsentGroupPresent", LeaseDataIndex, {{"LEASE_TERM", "36"}},
     "LEASEDATA.LEASE_TERM=36\n", 13},
    {"NumberClearedMakesAbsent", LeaseDataIndex, {{"LEASE_TERM", "36"}, {"LEASE_TERM", ""}},
     "LEASEDATA:\nNot present in user information area\n\n", 0, View::Display},
    {"RejectedNumberKeepsOld", LeaseDataIndex, {{"LEASE_TERM", "36"}, {"LEASE_TERM", "abc", false}},
     "LEASEDATA.LEASE_TERM=36\n", 13},
    {"RejectedOnAbsentGroupStaysAbsent", LeaseDataIndex,
     {{"LEASE_TERM", "abc", false}, {"LEASE_START_DATE", "2014112", false}}, "", 0},
    {"DateMakesAbsentGroupPresent", LeaseDataIndex, {{"LEASE_START_DATE", "20141101"}},
     "LEASEDATA.LEASE_START_DATE=20141101\n", 13},
    {"DayZeroDateLeavesGroupAbsent", LeaseDataIndex, {{"LEASE_START_DATE", "20141100"}}, "", 0},
    {"DayZeroDateIsStored", LeaseDataIndex,
     {{"LEASE_START_DATE", "20141100"}, {"LEASE_TERM", "1"}},
     "LEASEDATA:\n LEASE_START_DATE = 11/00/2014\n LEASE_END_DATE\t= 00/00/0000\n"
     " LEASE_TERM\t= 1\n LEASE_AMOUNT\t= \n LESSOR\t\t= \n\n",
     13, View::Display},
    {"TextClearedNumberRemains", LeaseDataIndex,
     {{"LEASE_TERM", "3"}, {"LESSOR", "Acme"}, {"LESSOR", ""}}, "LEASEDATA.LEASE_TERM=3\n", 13},
    {"NumberAndAmount", UserAssetDataIndex, {{"WARRANTY_DURATION", "5"}, {"AMOUNT", "1250"}},
     "USERASSETDATA.WARRANTY_DURATION=5\nUSERASSETDATA.AMOUNT=1250\n", 21},
    {"PreloadProfile", PreloadProfileIndex, {{"imagedate", "20200101"}, {"IMAGE", "Win"}},
     "PRELOADPROFILE.IMAGEDATE=20200101\nPRELOADPROFILE.IMAGE=Win\n", 10},
    {"PreloadProfileEmptied", PreloadProfileIndex,
     {{"IMAGEDATE", "20200101"}, {"IMAGE", "Win"}, {"IMAGEDATE", ""}, {"IMAGE", ""}}, "", 0},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(AssignGeneric, AssignSequence, ::testing::ValuesIn(kGenericSequences),
                         sequenceName);

TEST(SplitFieldName, DividesAtTheFirstDotNamesOf1To50Characters) {
  const std::string fifty(50, 'F');
  // Later dots belong to the field, so A.B.C gives B.C, and an equals sign is accepted in a field
  // name. The last two rows have 51 characters in one half and are refused.
  const struct {
    std::string name;
    const char* group;  // nullptr: not a field name
    std::string field;
  } cases[] = {
      {"OWNERDATA.OWNERNAME", "OWNERDATA", "OWNERNAME"},
      {"g.f", "g", "f"},
      {"A.B.C", "A", "B.C"},
      {"A.=", "A", "="},
      {fifty + "." + fifty, fifty.c_str(), fifty},
      {"NODOT", nullptr, ""},
      {".FIELD", nullptr, ""},
      {"GROUP.", nullptr, ""},
      {".", nullptr, ""},
      {"", nullptr, ""},
      {fifty + "G." + "F", nullptr, ""},
      {"G." + fifty + "F", nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<FieldName> parts = splitFieldName(c.name);
    // Ends the test on a mismatch, because the lines below dereference parts for a case that names
    // a group.
    ASSERT_EQ(parts.has_value(), c.group != nullptr);
    if (!parts) continue;
    EXPECT_EQ(parts->group, c.group);
    EXPECT_EQ(parts->field, c.field);
  }
}

// 0 means that the name is no numbered entry of the list. The bare list name gives 0 here as well,
// although assignField and isUnusedAddressEntry take it as entry 1, so that meaning does not come
// from this function.
TEST(AddressEntryNumber, IsTheListNameAnd1To62WithoutALeadingZero) {
  const struct {
    const char* name;
    int number;
  } cases[] = {
      {"IPADDRESS1", 1},  {"ipaddress2", 2},   {"IpAddress10", 10}, {"IPADDRESS62", 62},
      {"IPADDRESS", 0},   {"IPADDRESS0", 0},   {"IPADDRESS01", 0},  {"IPADDRESS63", 0},
      {"IPADDRESS99", 0}, {"IPADDRESS100", 0}, {"IPADDRESS1a", 0},  {"IPADDRESS-1", 0},
      {"IPADDRESS 1", 0}, {"SUBNETMASK1", 0},  {"IPADDRES1", 0},    {"XIPADDRESS1", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(addressEntryNumber("IPADDRESS", c.name), c.number) << c.name;
  }
}

// The fleet table leaves an empty cell alone when its entry lies beyond NUMNICS.
TEST(IsUnusedAddressEntry, IsAnEntryNumberAboveTheNicCount) {
  Catalog catalog;
  // Set directly, with the NUMNICS field left alone: the answer follows nicCount. Entries 3 to 62
  // are now unused, while IPADDRESS63 and SUBNETMASK03 are no entry names and give false.
  catalog.nicCount = 2;
  const GroupDescriptor& network = catalog.group(NetworkConnectionIndex);
  const struct {
    const char* name;
    bool unused;
  } cases[] = {
      {"IPADDRESS3", true}, {"subnetmask62", true}, {"IPADDRESS2", false}, {"SUBNETMASK1", false},
      {"IPADDRESS", false}, {"IPADDRESS63", false}, {"GATEWAY", false},    {"SUBNETMASK03", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isUnusedAddressEntry(catalog, network, c.name), c.unused) << c.name;
  }
  // The name alone is not enough: in a group other than NETWORKCONNECTION the same text does not
  // count as an unused entry.
  EXPECT_FALSE(isUnusedAddressEntry(catalog, catalog.group(OwnerDataIndex), "IPADDRESS3"));
}

// The lists' names alone are their entry 1, which no NUMNICS of 0 reaches.
TEST(IsUnusedAddressEntry, TakesTheListsNameAsItsFirstEntry) {
  Catalog catalog;
  const GroupDescriptor& network = catalog.group(NetworkConnectionIndex);
  for (const char* name : {"IPADDRESS", "subnetmask", "IPADDRESS1"}) {
    catalog.nicCount = 0;
    EXPECT_TRUE(isUnusedAddressEntry(catalog, network, name)) << name;
    catalog.nicCount = 1;
    EXPECT_FALSE(isUnusedAddressEntry(catalog, network, name)) << name;
  }
}

TEST(AssignAddressEntry, DamagedNicCountNeverSelectsBeyondStorage) {
  Catalog catalog;
  // Far above the 62 entries that the lists hold. A check against nicCount alone would let entries
  // 63 and 200 through, so assignField must keep to the storage limit too.
  catalog.nicCount = 200;
  GroupDescriptor& group = catalog.group(NetworkConnectionIndex);
  std::string last = "IPADDRESS62";
  EXPECT_TRUE(assignField(catalog, group, last, "1.2.3.4"));
  for (std::string beyond : {"IPADDRESS63", "IPADDRESS200", "SUBNETMASK63"}) {
    EXPECT_FALSE(assignField(catalog, group, beyond, "9.9.9.9")) << beyond;
  }
  const ConstValueBytes list = group.fields[2].value;
  // Entry 62 is the last in storage, so its address must fill the final four bytes.
  EXPECT_EQ(std::vector<uint8_t>(list.end() - 4, list.end()), (std::vector<uint8_t>{1, 2, 3, 4}));
  const ConstValueBytes masks = group.fields[3].value;
  // Zero throughout, so the refused SUBNETMASK63 wrote nothing into the mask list. The cast
  // matches the signed result of count.
  EXPECT_EQ(std::ranges::count(masks, 0), static_cast<long>(kAddressListSize));
}

TEST(AssignField, NumnicsSetsNicCountOnlyWhenValid) {
  // 255 is the largest value that fits the stored byte; 300 is refused rather than wrapped to 44.
  // An empty text is valid and means 0.
  const struct {
    std::string_view text;
    bool ok;
    uint8_t stored;
    int nicCount;
  } cases[] = {
      {"3", true, 3, 3},    {"", true, 0, 0},   {"255", true, 255, 255},
      {"300", false, 7, 7}, {"x", false, 7, 7},
  };
  for (const auto& c : cases) {
    Catalog catalog;
    GroupDescriptor& group = catalog.group(NetworkConnectionIndex);
    // The count lives in two places, this byte and catalog.nicCount, which an assignment must
    // change together. Both start at 7, so a refused text has to leave 7 in both.
    group.fields[0].value[0] = 7;
    catalog.nicCount = 7;
    EXPECT_EQ(assignField(catalog, group, "numnics", c.text), c.ok) << c.text;
    EXPECT_EQ(group.fields[0].value[0], c.stored) << c.text;
    EXPECT_EQ(catalog.nicCount, c.nicCount) << c.text;
  }
}

}  // namespace
}  // namespace orvelt
