/*
 * Compares display text with exact strings, down to TABs, blanks and line ends. Most tests set
 * values in the fixture's catalog, mark a group present and render it through appendGroupDisplay;
 * the label and byte helpers are tested directly, without a catalog. Marking matters, because a
 * group with encoded length 0 shows only the absent line whatever its fields hold. The last test
 * gives the catalog contents that break its own rules and checks that reading stops at the storage
 * limits.
 */
#include "present/display.h"
#include "present/test_catalog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

namespace orvelt {
namespace {

class DisplayTest : public testing::CatalogFixture {
 protected:
  // Renders the groups in the order given into one string, so the blank line that closes a group
  // is compared too.
  std::string display(std::initializer_list<int> groups) {
    std::string text;
    for (int g : groups) appendGroupDisplay(text, catalog, catalog.group(g));
    return text;
  }
};

TEST_F(DisplayTest, WorkedExample) {
  fillWorkedContent();
  const std::string text = display({UserAssetDataIndex, UserDeviceIndex, NetworkConnectionIndex});
  EXPECT_EQ(text, testing::kWorkedDisplay);
  // Pins the length of the shared expected text as well, which a matching change to both sides
  // would otherwise get past.
  EXPECT_EQ(text.size(), 403u);
}

// The cases sit on both sides of each limit: 6 characters get two TABs, 7 and 15 one TAB, 16 and
// 17 a single blank.
TEST(DisplayLabel, GapFollowsLabelLength) {
  const struct {
    const char* label;
    const char* expected;
  } cases[] = {
      {"IMAGE", " IMAGE\t\t= "},
      {"LESSOR", " LESSOR\t\t= "},
      {"NUMNICS", " NUMNICS\t= "},
      {"ABCDEFGHIJKLMNO", " ABCDEFGHIJKLMNO\t= "},
      {"ABCDEFGHIJKLMNOP", " ABCDEFGHIJKLMNOP = "},
      {"WARRANTY_DURATION", " WARRANTY_DURATION = "},
  };
  for (const auto& c : cases) {
    // The text starts non-empty to show that the label is appended and what was there is kept.
    std::string text = "x";
    appendDisplayLabel(text, c.label);
    EXPECT_EQ(text, std::string("x") + c.expected) << c.label;
  }
}

TEST(DisplayBytes, HexAndDecimal) {
  const struct {
    uint8_t byte;
    const char* hex;
    const char* decimal;
  } cases[] = {
      {0x00, "00", "0"},   {0x05, "05", "5"},   {0x20, "20", "32"},
      {0xAB, "ab", "171"}, {0xFF, "ff", "255"},
  };
  for (const auto& c : cases) {
    std::string hex = "<";
    appendHexByte(hex, c.byte);
    std::string decimal = "<";
    appendDecimalByte(decimal, c.byte);
    EXPECT_EQ(hex, std::string("<") + c.hex);
    EXPECT_EQ(decimal, std::string("<") + c.decimal);
  }
}

// Storing a value does not make the group present: its encoded length is still 0, so the name must
// not appear.
TEST_F(DisplayTest, AbsentGroupIgnoresItsValues) {
  setText(OwnerDataIndex, "OWNERNAME", "Ann");
  EXPECT_EQ(display({OwnerDataIndex}), "OWNERDATA:\nNot present in user information area\n\n");
}

// An empty value still has its line here, unlike in the export. Only unnamed USERDEVICE entries
// and address lists with a count of 0 give none, so GATEWAY directly follows NUMNICS.
TEST_F(DisplayTest, PresentGroupShowsEveryFieldEvenEmpty) {
  const struct {
    int group;
    const char* expected;
  } cases[] = {
      {OwnerDataIndex,
       "OWNERDATA:\n OWNERNAME\t= \n DEPARTMENT\t= \n LOCATION\t= \n PHONE_NUMBER\t= \n"
       " OWNERPOSITION\t= \n\n"},
      {LeaseDataIndex,
       "LEASEDATA:\n LEASE_START_DATE = 00/00/0000\n LEASE_END_DATE\t= 00/00/0000\n"
       " LEASE_TERM\t= 0\n LEASE_AMOUNT\t= \n LESSOR\t\t= \n\n"},
      {PreloadProfileIndex, "PRELOADPROFILE:\n IMAGEDATE\t= 00/00/0000\n IMAGE\t\t= \n\n"},
      {UserDeviceIndex, "USERDEVICE:\n\n"},
      {NetworkConnectionIndex,
       "NETWORKCONNECTION:\n NUMNICS\t= 0\n GATEWAY\t= 0.0.0.0\n SYSTEMNAME\t= \n"
       " LOGINNAME\t= \n\n"},
  };
  for (const auto& c : cases) {
    makePresent(c.group);
    EXPECT_EQ(display({c.group}), c.expected);
  }
}

TEST_F(DisplayTest, ValuesShownAsStored) {
  makePresent(LeaseDataIndex);
  // Shown as byte 1, byte 0, then bytes 3 and 2, in plain hex without a range check: bc/0a/2f1d.
  setBytes(LeaseDataIndex, "LEASE_START_DATE", {0x0A, 0xBC, 0x1D, 0x2F});  // not BCD
  setBytes(LeaseDataIndex, "LEASE_TERM", {7});
  setText(LeaseDataIndex, "LESSOR", "  a=b.c");
  EXPECT_EQ(display({LeaseDataIndex}),
            "LEASEDATA:\n LEASE_START_DATE = bc/0a/2f1d\n LEASE_END_DATE\t= 00/00/0000\n"
            " LEASE_TERM\t= 7\n LEASE_AMOUNT\t= \n LESSOR\t\t=   a=b.c\n\n");
}

// Only the exact name AMOUNT gets the extra blank, which makes it 7 characters long and gives it
// one TAB. Amount stays at 6 and gets two. The last entry has a name but no value and keeps its
// line.
TEST_F(DisplayTest, UserDeviceShowsNamedEntriesWithTheirLabels) {
  makePresent(UserDeviceIndex);
  setUserDevice(0, "Room", "12");
  setUserDevice(1, "AMOUNT", "5");
  setUserDevice(2, "Amount", "6");
  setUserDevice(3, "ABCDEFGHIJKLMNOP", "");
  EXPECT_EQ(display({UserDeviceIndex}),
            "USERDEVICE:\n Room\t\t= 12\n AMOUNT \t= 5\n Amount\t\t= 6\n ABCDEFGHIJKLMNOP = \n\n");
}

TEST_F(DisplayTest, AddressListsShowEntriesUpToNicCount) {
  makePresent(NetworkConnectionIndex);
  setNicCount(11);
  // The last argument is a byte offset into the list: at 4 bytes an entry, 4 * 10 is where entry
  // 11 starts.
  setBytes(NetworkConnectionIndex, "IPADDRESS", {10, 0, 0, 11}, 4 * 10);
  setBytes(NetworkConnectionIndex, "IPADDRESS", {10, 0, 0, 12}, 4 * 11);  // beyond the count
  const std::string text = display({NetworkConnectionIndex});
  EXPECT_NE(text.find(" IPADDRESS9\t= 0.0.0.0\n IPADDRESS10\t= 0.0.0.0\n"
                      " IPADDRESS11\t= 10.0.0.11\n SUBNETMASK1\t= 0.0.0.0\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(" SUBNETMASK11\t= 0.0.0.0\n SYSTEMNAME\t= \n"), std::string::npos) << text;
  EXPECT_EQ(text.find("10.0.0.12"), std::string::npos) << text;
}

TEST_F(DisplayTest, DamagedCatalogStaysInsideStorage) {
  makePresent(OwnerDataIndex);
  const std::string full(kTextStorageSize, 'x');  // no terminating zero
  // The text fills its storage, so its end can only come from the storage size; the DEPARTMENT
  // line shows that nothing ran on.
  setText(OwnerDataIndex, "OWNERNAME", full);
  setText(OwnerDataIndex, "DEPARTMENT", "next");
  makePresent(NetworkConnectionIndex);
  // Fills the last entry of the list, number 62, while the first subnet mask gets a different
  // value, so a read past the end of the list would show up.
  setBytes(NetworkConnectionIndex, "IPADDRESS", {1, 2, 3, 4}, kAddressListSize - 4);
  setBytes(NetworkConnectionIndex, "SUBNETMASK", {9, 9, 9, 9});
  // Far more than the list can hold; the entries shown must stop at 62.
  catalog.nicCount = 200;

  const std::string owner = display({OwnerDataIndex});
  EXPECT_NE(owner.find(" OWNERNAME\t= " + full + "\n DEPARTMENT\t= next\n"), std::string::npos);

  const std::string network = display({NetworkConnectionIndex});
  EXPECT_NE(network.find(" IPADDRESS62\t= 1.2.3.4\n SUBNETMASK1\t= 9.9.9.9\n"), std::string::npos);
  EXPECT_NE(network.find(" SUBNETMASK62\t= 0.0.0.0\n SYSTEMNAME"), std::string::npos);
  EXPECT_EQ(network.find("IPADDRESS63"), std::string::npos);

  // A negative count must act like 0 and give no entry lines.
  catalog.nicCount = -1;
  EXPECT_EQ(display({NetworkConnectionIndex}).find("IPADDRESS"), std::string::npos);
}

}  // namespace
}  // namespace orvelt
