#include "present/machine_row.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "present/test_catalog.h"

namespace orvelt {
namespace {

class MachineRowTest : public testing::CatalogFixture {
 protected:
  static GroupSelection all() {
    GroupSelection selected{};
    selected.fill(true);
    return selected;
  }
  std::string tableOf(const GroupSelection& selected, TableKey key = TableKey::Serial,
                      std::string_view keyValue = "5CG1234XYZ") {
    MachineRow row;
    std::string refusal;
    EXPECT_TRUE(composeMachineRow(catalog, selected, key, keyValue, row, refusal)) << refusal;
    return machineRowTable(row);
  }
  std::string refusalOf(std::string_view keyValue = "PC1") {
    MachineRow row;
    std::string refusal;
    EXPECT_FALSE(composeMachineRow(catalog, all(), TableKey::Serial, keyValue, row, refusal));
    return refusal;
  }
};

// The worked example: the export's eleven lines are the row's columns, in the same order.
TEST_F(MachineRowTest, TheColumnsAreTheExportsLines) {
  fillWorkedContent();
  EXPECT_EQ(tableOf(all()),
            "\xEF\xBB\xBF"
            "SERIAL,USERASSETDATA.PURCHASE_DATE,USERASSETDATA.LAST_INVENTORIED,"
            "USERASSETDATA.WARRANTY_DURATION,USERASSETDATA.AMOUNT,NETWORKCONNECTION.NUMNICS,"
            "NETWORKCONNECTION.GATEWAY,NETWORKCONNECTION.IPADDRESS1,NETWORKCONNECTION.IPADDRESS2,"
            "NETWORKCONNECTION.SUBNETMASK1,NETWORKCONNECTION.SUBNETMASK2,"
            "NETWORKCONNECTION.SYSTEMNAME\r\n"
            "5CG1234XYZ,20141120,20150105,36,1250,2,192.168.0.1,192.168.0.10,10.0.0.5,"
            "255.255.255.0,255.0.0.0,PC042\r\n");
}

TEST_F(MachineRowTest, OnlyTheSelectedGroupsAndTheKeyAsAsked) {
  fillWorkedContent();
  makePresent(OwnerDataIndex);
  setText(OwnerDataIndex, "OWNERNAME", "Smith, Ann");
  GroupSelection selected{};
  selected[NetworkConnectionIndex] = true;
  selected[OwnerDataIndex] = true;
  selected[UserDeviceIndex] = true;  // absent: no column
  EXPECT_EQ(tableOf(selected, TableKey::ComputerName, "PC042"),
            "\xEF\xBB\xBF"
            "COMPUTERNAME,OWNERDATA.OWNERNAME,NETWORKCONNECTION.NUMNICS,NETWORKCONNECTION.GATEWAY,"
            "NETWORKCONNECTION.IPADDRESS1,NETWORKCONNECTION.IPADDRESS2,"
            "NETWORKCONNECTION.SUBNETMASK1,NETWORKCONNECTION.SUBNETMASK2,"
            "NETWORKCONNECTION.SYSTEMNAME\r\n"
            "PC042,\"Smith, Ann\",2,192.168.0.1,192.168.0.10,10.0.0.5,255.255.255.0,255.0.0.0,"
            "PC042\r\n");
  EXPECT_EQ(tableOf(GroupSelection{}), "\xEF\xBB\xBFSERIAL\r\n5CG1234XYZ\r\n");
}

// Names and values are bytes of the ANSI code page (on the host Windows-1252): UTF-8 in the
// table. USERDEVICE names keep their case, and two that differ only in it are two columns.
TEST_F(MachineRowTest, TextsAreConvertedAndNamesKeepTheirCase) {
  makePresent(OwnerDataIndex);
  setText(OwnerDataIndex, "OWNERNAME", "M\xFCller \x80");
  makePresent(UserDeviceIndex);
  setUserDevice(0, "Room", "4.12");
  setUserDevice(1, "room", "x");
  setUserDevice(2,
                "Gr\xF6\xDF"
                "e",
                "\"L\"");
  EXPECT_EQ(tableOf(all(), TableKey::Serial, "S\xC3\xA9rie 1"),
            "\xEF\xBB\xBF"
            "SERIAL,OWNERDATA.OWNERNAME,USERDEVICE.Room,USERDEVICE.room,"
            "USERDEVICE.Gr\xC3\xB6\xC3\x9F"
            "e\r\n"
            "S\xC3\xA9rie 1,M\xC3\xBCller \xE2\x82\xAC,4.12,x,\"\"\"L\"\"\"\r\n");
}

struct RefusalCase {
  const char* what;
  int group;
  const char* field;  // empty: a USERDEVICE pair named `name`
  std::string name;
  std::string value;
  std::string refusal;
};

const RefusalCase kRefusals[] = {
    {"a TAB", OwnerDataIndex, "LOCATION", "", "a\tb",
     "This machine's OWNERDATA.LOCATION holds a TAB; it cannot be written into a table."},
    {"a line break", LeaseDataIndex, "LESSOR", "", "one\r\ntwo",
     "This machine's LEASEDATA.LESSOR holds a line break; it cannot be written into a table."},
    {"a control character", PreloadProfileIndex, "IMAGE", "", "a\x01",
     "This machine's PRELOADPROFILE.IMAGE holds a control character; it cannot be written "
     "into a table."},
    {"a byte 1252 leaves undefined", UserAssetDataIndex, "ASSET_NUMBER", "", "A\x81",
     "This machine's USERASSETDATA.ASSET_NUMBER holds a control character; it cannot be "
     "written into a table."},
    {"the keep cell", OwnerDataIndex, "OWNERNAME", "", "<Keep>",
     "This machine's OWNERDATA.OWNERNAME holds \"<keep>\", which a table reads as \"leave "
     "this field alone\"; it cannot be written into a table."},
    {"a pair's value", UserDeviceIndex, "", "Room", "4\t12",
     "This machine's USERDEVICE.Room holds a TAB; it cannot be written into a table."},
    {"a pair's name", UserDeviceIndex, "", "Ro\tom", "4",
     "This machine's USERDEVICE name 'Ro\\x09om' holds a TAB; it cannot be written into a "
     "table."},
    {"a name with a blank at its end", UserDeviceIndex, "", "Room ", "4",
     "This machine's USERDEVICE name 'Room ' holds a blank at one end; it cannot be written "
     "into a table."},
    {"a name with a '='", UserDeviceIndex, "", "a=b", "4",
     "This machine's USERDEVICE name 'a=b' holds a '='; it cannot be written into a table."},
};

class MachineRowRefusal : public MachineRowTest,
                          public ::testing::WithParamInterface<RefusalCase> {};

// Another group holds a value that can be a cell: the refusal names the one that cannot.
TEST_P(MachineRowRefusal, SaysWhichValueCannotBeACell) {
  const RefusalCase& c = GetParam();
  makePresent(OwnerDataIndex);
  setText(OwnerDataIndex, "DEPARTMENT", "fine");
  makePresent(c.group);
  if (c.group == UserDeviceIndex) {
    setUserDevice(0, c.name, c.value);
  } else {
    setText(c.group, c.field, c.value);
  }
  EXPECT_EQ(refusalOf(), c.refusal);
}

INSTANTIATE_TEST_SUITE_P(Values, MachineRowRefusal, ::testing::ValuesIn(kRefusals));

TEST_F(MachineRowTest, RefusesAKeyThatCannotBeACell) {
  EXPECT_EQ(refusalOf("PC\t1"),
            "This machine's SERIAL holds a TAB; it cannot be written into a table.");
  EXPECT_EQ(refusalOf("PC\xFF"),
            "This machine's SERIAL holds bytes that are not UTF-8; it cannot be written into a "
            "table.");
  MachineRow row;
  std::string refusal;
  EXPECT_FALSE(composeMachineRow(catalog, all(), TableKey::ComputerName, "a\nb", row, refusal));
  EXPECT_EQ(refusal,
            "This machine's COMPUTERNAME holds a line break; it cannot be written into a table.");
}

}  // namespace
}  // namespace orvelt
