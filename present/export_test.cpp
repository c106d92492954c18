/*
 * Checks the GROUP.FIELD=value lines that appendGroupExport builds, mostly by comparing the whole
 * text. The tests follow the same path as a real export: a group must have a non-zero encoded
 * length, then its fields are taken in order and empty values are left out. Address lists are the
 * exception, as their length follows the NIC count and zero entries are written. Damaged contents
 * are tried last, to check that neither texts nor lists are read beyond their storage.
 */
#include "present/export.h"
#include "present/test_catalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace orvelt {
namespace {

class ExportTest : public testing::CatalogFixture {
 protected:
  // Joins the exports of the groups in the order given. Nothing is put between them, and an absent
  // group adds nothing.
  std::string exportOf(std::initializer_list<int> groups) {
    std::string text;
    for (int g : groups) appendGroupExport(text, catalog, catalog.group(g));
    return text;
  }
};

TEST_F(ExportTest, WorkedExample) {
  fillWorkedContent();
  const std::string text = exportOf({UserAssetDataIndex, UserDeviceIndex, NetworkConnectionIndex});
  EXPECT_EQ(text, testing::kWorkedExport);
  EXPECT_EQ(text.size(), 403u);
}

// One value in an otherwise empty present group: its line, or none when it counts as
// empty.
TEST(Export, EmptyValuesHaveNoLine) {
  // The dates show the byte order: 01 11 14 20 is written from the last byte to the first as
  // 20141101. With 00 as the first byte the line is gone, although month and year are set. For an
  // address one non-zero byte is enough, and blanks around a text are kept.
  const struct {
    int group;
    const char* field;
    std::vector<uint8_t> bytes;
    const char* expected;
  } cases[] = {
      {LeaseDataIndex, "LEASE_TERM", {0}, ""},
      {LeaseDataIndex, "LEASE_TERM", {7}, "LEASEDATA.LEASE_TERM=7\n"},
      {LeaseDataIndex, "LEASE_TERM", {255}, "LEASEDATA.LEASE_TERM=255\n"},
      {LeaseDataIndex, "LEASE_START_DATE", {0x00, 0x11, 0x14, 0x20}, ""},
      {LeaseDataIndex,
       "LEASE_START_DATE",
       {0x01, 0x11, 0x14, 0x20},
       "LEASEDATA.LEASE_START_DATE=20141101\n"},
      {LeaseDataIndex,
       "LEASE_END_DATE",
       {0x0A, 0xBC, 0x1D, 0x2F},
       "LEASEDATA.LEASE_END_DATE=2f1dbc0a\n"},
      {NetworkConnectionIndex, "GATEWAY", {0, 0, 0, 0}, ""},
      {NetworkConnectionIndex, "GATEWAY", {0, 0, 0, 1}, "NETWORKCONNECTION.GATEWAY=0.0.0.1\n"},
      {NetworkConnectionIndex,
       "GATEWAY",
       {192, 168, 0, 1},
       "NETWORKCONNECTION.GATEWAY=192.168.0.1\n"},
      {OwnerDataIndex, "OWNERNAME", {}, ""},
      {OwnerDataIndex,
       "OWNERNAME",
       {' ', 'a', '=', 'b', '.', 'c', ' '},
       "OWNERDATA.OWNERNAME= a=b.c \n"},
      {UserAssetDataIndex, "AMOUNT", {'5'}, "USERASSETDATA.AMOUNT=5\n"},
  };
  for (const auto& c : cases) {
    // A new catalog for each case, since a value left over from an earlier one would add its own
    // line to the expected text.
    Catalog fresh;
    GroupDescriptor& group = fresh.group(c.group);
    // Any length other than 0 makes the group count as present; the export does not use the number
    // itself.
    group.state.encodedLength = 1;
    for (FieldDescriptor& f : group.fields) {
      // Copies only the bytes given, to the start of the value; the rest stays as in a new
      // catalog.
      if (f.fixedName == c.field) std::ranges::copy(c.bytes, f.value.begin());
    }
    std::string text;
    appendGroupExport(text, fresh, group);
    EXPECT_EQ(text, c.expected) << c.field;
  }
}

// The values are stored but the encoded length stays 0, so the export returns before it looks at a
// field.
TEST_F(ExportTest, AbsentGroupHasNoLines) {
  setText(OwnerDataIndex, "OWNERNAME", "Ann");
  setBytes(LeaseDataIndex, "LEASE_TERM", {7});
  EXPECT_EQ(exportOf({OwnerDataIndex, LeaseDataIndex}), "");
}

TEST_F(ExportTest, AddressListWritesEveryEntryInUse) {
  makePresent(NetworkConnectionIndex);
  setNicCount(3);
  setBytes(NetworkConnectionIndex, "IPADDRESS", {10, 0, 0, 1});
  // Byte offset 8 is entry 3, which leaves entry 2 at zero. Its line must still be there, while
  // the zero GATEWAY has none.
  setBytes(NetworkConnectionIndex, "IPADDRESS", {10, 0, 0, 3}, 8);
  setBytes(NetworkConnectionIndex, "IPADDRESS", {10, 0, 0, 4}, 12);  // beyond the count
  EXPECT_EQ(exportOf({NetworkConnectionIndex}),
            "NETWORKCONNECTION.NUMNICS=3\n"
            "NETWORKCONNECTION.IPADDRESS1=10.0.0.1\n"
            "NETWORKCONNECTION.IPADDRESS2=0.0.0.0\n"
            "NETWORKCONNECTION.IPADDRESS3=10.0.0.3\n"
            "NETWORKCONNECTION.SUBNETMASK1=0.0.0.0\n"
            "NETWORKCONNECTION.SUBNETMASK2=0.0.0.0\n"
            "NETWORKCONNECTION.SUBNETMASK3=0.0.0.0\n");

  // A larger count alone brings more entries into the export. The text ends with the last subnet
  // mask because the fields after it are empty.
  setNicCount(12);
  const std::string twelve = exportOf({NetworkConnectionIndex});
  EXPECT_NE(twelve.find("\nNETWORKCONNECTION.IPADDRESS12=0.0.0.0\n"
                        "NETWORKCONNECTION.SUBNETMASK1=0.0.0.0\n"),
            std::string::npos);
  EXPECT_TRUE(twelve.ends_with("\nNETWORKCONNECTION.SUBNETMASK12=0.0.0.0\n")) << twelve;
}

// Stored names go in unchanged: the dot in Serial.No is not escaped, and AMOUNT lacks the blank
// that the display adds. A named entry with an empty value has no line.
TEST_F(ExportTest, UserDeviceNamesAsStored) {
  makePresent(UserDeviceIndex);
  setUserDevice(0, "Room", "12");
  setUserDevice(1, "Serial.No", "XY-1");
  setUserDevice(2, "Empty", "");
  setUserDevice(3, "AMOUNT", "5");
  EXPECT_EQ(exportOf({UserDeviceIndex}),
            "USERDEVICE.Room=12\nUSERDEVICE.Serial.No=XY-1\nUSERDEVICE.AMOUNT=5\n");
}

TEST_F(ExportTest, DamagedCatalogStaysInsideStorage) {
  makePresent(OwnerDataIndex);
  const std::string full(kTextStorageSize, 'x');  // no terminating zero
  // Without a terminating zero the value must end with its storage, and the line break must still
  // follow it.
  setText(OwnerDataIndex, "OWNERNAME", full);
  setText(OwnerDataIndex, "DEPARTMENT", "next");
  EXPECT_EQ(exportOf({OwnerDataIndex}),
            "OWNERDATA.OWNERNAME=" + full + "\nOWNERDATA.DEPARTMENT=next\n");

  makePresent(NetworkConnectionIndex);
  setBytes(NetworkConnectionIndex, "IPADDRESS", {1, 2, 3, 4}, kAddressListSize - 4);
  setBytes(NetworkConnectionIndex, "SUBNETMASK", {9, 9, 9, 9});
  // Sets the count beyond the 62 entries a list holds. IPADDRESS62, read from the last four bytes,
  // must be followed directly by SUBNETMASK1.
  catalog.nicCount = 200;
  const std::string network = exportOf({NetworkConnectionIndex});
  EXPECT_NE(network.find("NETWORKCONNECTION.IPADDRESS62=1.2.3.4\n"
                         "NETWORKCONNECTION.SUBNETMASK1=9.9.9.9\n"),
            std::string::npos);
  EXPECT_TRUE(network.ends_with("\nNETWORKCONNECTION.SUBNETMASK62=0.0.0.0\n"));
  EXPECT_EQ(network.find("IPADDRESS63"), std::string::npos);

  catalog.nicCount = -1;
  // The whole export is empty, not just the lists: a negative count gives no entries, and the
  // NUMNICS value is still zero because only nicCount was changed.
  EXPECT_EQ(exportOf({NetworkConnectionIndex}), "");
}

}  // namespace
}  // namespace orvelt
