#include "present/json.h"
#include "present/test_catalog.h"

#include <gtest/gtest.h>

#include <string>

#include "area/code_page.h"
#include "area/codec.h"
#include "area/test_images.h"

namespace orvelt {
namespace {

constexpr GroupSelection kAllGroups{true, true, true, true, true, true};

class JsonTest : public testing::CatalogFixture {
 protected:
  std::string group(int index) {
    std::string text;
    appendGroupJson(text, catalog, catalog.group(index));
    return text;
  }
};

TEST_F(JsonTest, WorkedExample) {
  fillWorkedContent();
  EXPECT_EQ(jsonOfGroups(catalog, kAllGroups),
            "{\"OWNERDATA\": null, \"LEASEDATA\": null, "
            "\"USERASSETDATA\": {\"PURCHASE_DATE\": \"2014-11-20\", \"LAST_INVENTORIED\": "
            "\"2015-01-05\", \"WARRANTY_END\": null, \"WARRANTY_DURATION\": 36, \"AMOUNT\": "
            "\"1250\", \"ASSET_NUMBER\": \"\"}, "
            "\"PRELOADPROFILE\": null, \"USERDEVICE\": null, "
            "\"NETWORKCONNECTION\": {\"NUMNICS\": 2, \"GATEWAY\": \"192.168.0.1\", \"IPADDRESS\": "
            "[\"192.168.0.10\", \"10.0.0.5\"], \"SUBNETMASK\": [\"255.255.255.0\", \"255.0.0.0\"], "
            "\"SYSTEMNAME\": \"PC042\", \"LOGINNAME\": \"\"}}");
}

// Every type in one object: texts, a Number, the Count, dates set and unset, addresses and
// their lists, and USERDEVICE's pairs.
TEST_F(JsonTest, EveryTypeOfValue) {
  makePresent(OwnerDataIndex);
  setText(OwnerDataIndex, "OWNERNAME", "Ann");
  makePresent(LeaseDataIndex);
  setBytes(LeaseDataIndex, "LEASE_START_DATE", {0x20, 0x11, 0x14, 0x20});
  setBytes(LeaseDataIndex, "LEASE_TERM", {36});
  makePresent(UserDeviceIndex);
  setUserDevice(0, "Room", "4.12");
  makePresent(NetworkConnectionIndex);
  setNicCount(1);
  setBytes(NetworkConnectionIndex, "GATEWAY", {10, 0, 0, 1});
  setBytes(NetworkConnectionIndex, "IPADDRESS", {10, 0, 0, 5});
  setBytes(NetworkConnectionIndex, "SUBNETMASK", {255, 255, 255, 0});
  setText(NetworkConnectionIndex, "SYSTEMNAME", "PC042");
  EXPECT_EQ(jsonOfGroups(catalog, kAllGroups),
            "{\"OWNERDATA\": {\"OWNERNAME\": \"Ann\", \"DEPARTMENT\": \"\", \"LOCATION\": \"\", "
            "\"PHONE_NUMBER\": \"\", \"OWNERPOSITION\": \"\"}, "
            "\"LEASEDATA\": {\"LEASE_START_DATE\": \"2014-11-20\", \"LEASE_END_DATE\": null, "
            "\"LEASE_TERM\": 36, \"LEASE_AMOUNT\": \"\", \"LESSOR\": \"\"}, "
            "\"USERASSETDATA\": null, \"PRELOADPROFILE\": null, "
            "\"USERDEVICE\": [{\"name\": \"Room\", \"value\": \"4.12\"}], "
            "\"NETWORKCONNECTION\": {\"NUMNICS\": 1, \"GATEWAY\": \"10.0.0.1\", \"IPADDRESS\": "
            "[\"10.0.0.5\"], \"SUBNETMASK\": [\"255.255.255.0\"], \"SYSTEMNAME\": \"PC042\", "
            "\"LOGINNAME\": \"\"}}");
}

TEST_F(JsonTest, ADateIsItsDigitsAsTheDisplayReadsThemAndNullOnlyWhenAllZero) {
  const struct {
    std::initializer_list<uint8_t> bytes;  // byte 0 first, as stored
    const char* json;
  } cases[] = {
      {{0x20, 0x11, 0x14, 0x20}, "\"2014-11-20\""}, {{0x00, 0x00, 0x00, 0x00}, "null"},
      {{0x00, 0x11, 0x14, 0x20}, "\"2014-11-00\""},  // day 00: empty to the export, kept here
      {{0x99, 0x13, 0x14, 0x20}, "\"2014-13-99\""},  // month 13, day 99
      {{0x0A, 0xBC, 0x1D, 0x2F}, "\"2f1d-bc-0a\""},  // not decimal digits: bc/0a/2f1d shown
      {{0x00, 0x00, 0x00, 0x01}, "\"0100-00-00\""},
  };
  makePresent(PreloadProfileIndex);
  for (const auto& c : cases) {
    setBytes(PreloadProfileIndex, "IMAGEDATE", c.bytes);
    EXPECT_EQ(group(PreloadProfileIndex),
              std::string("{\"IMAGEDATE\": ") + c.json + ", \"IMAGE\": \"\"}");
  }
}

TEST_F(JsonTest, NumbersAndAddressesAreShownWhateverTheyHold) {
  makePresent(NetworkConnectionIndex);
  EXPECT_EQ(group(NetworkConnectionIndex),
            "{\"NUMNICS\": 0, \"GATEWAY\": \"0.0.0.0\", \"IPADDRESS\": [], \"SUBNETMASK\": [], "
            "\"SYSTEMNAME\": \"\", \"LOGINNAME\": \"\"}");
  setNicCount(3);
  setBytes(NetworkConnectionIndex, "IPADDRESS", {255, 255, 255, 255}, 8);
  EXPECT_EQ(group(NetworkConnectionIndex),
            "{\"NUMNICS\": 3, \"GATEWAY\": \"0.0.0.0\", \"IPADDRESS\": [\"0.0.0.0\", \"0.0.0.0\", "
            "\"255.255.255.255\"], \"SUBNETMASK\": [\"0.0.0.0\", \"0.0.0.0\", \"0.0.0.0\"], "
            "\"SYSTEMNAME\": \"\", \"LOGINNAME\": \"\"}");
  makePresent(UserAssetDataIndex);
  setBytes(UserAssetDataIndex, "WARRANTY_DURATION", {255});
  EXPECT_NE(group(UserAssetDataIndex).find("\"WARRANTY_DURATION\": 255,"), std::string::npos);
}

// The pairs in use, in the order stored; names differing only in case are two pairs.
TEST_F(JsonTest, UserDeviceIsAnArrayOfPairs) {
  makePresent(UserDeviceIndex);
  EXPECT_EQ(group(UserDeviceIndex), "[]");
  setUserDevice(0, "Room", "12");
  setUserDevice(1, "ROOM", "");
  setUserDevice(3, "Rack \"A\"", "r\\1");
  EXPECT_EQ(group(UserDeviceIndex),
            "[{\"name\": \"Room\", \"value\": \"12\"}, {\"name\": \"ROOM\", \"value\": \"\"}, "
            "{\"name\": \"Rack \\\"A\\\"\", \"value\": \"r\\\\1\"}]");
}

TEST_F(JsonTest, HoldsTheSelectedGroupsOnceInCatalogOrder) {
  fillWorkedContent();
  GroupSelection selected{};
  EXPECT_EQ(jsonOfGroups(catalog, selected), "{}");
  selected[NetworkConnectionIndex] = true;
  selected[OwnerDataIndex] = true;
  const std::string json = jsonOfGroups(catalog, selected);
  EXPECT_TRUE(json.starts_with("{\"OWNERDATA\": null, \"NETWORKCONNECTION\": {\"NUMNICS\": 2, "))
      << json;
  EXPECT_EQ(json.find("USERASSETDATA"), std::string::npos);
}

TEST(JsonString, EscapesWhatCannotStandAsItself) {
  const struct {
    std::string ansi;
    const char* json;
  } cases[] = {
      {"", "\"\""},
      {"Ann Smith", "\"Ann Smith\""},
      {"a\"b\\c/d", "\"a\\\"b\\\\c/d\""},
      {"a\tb\nc\rd\be\ff", "\"a\\tb\\nc\\rd\\be\\ff\""},
      {"\x01\x1f\x7f", "\"\\u0001\\u001f\\u007f\""},
      {"= x . y", "\"= x . y\""},
  };
  for (const auto& c : cases) {
    std::string text;
    appendJsonString(text, c.ansi);
    EXPECT_EQ(text, c.json) << c.ansi;
  }
}

// The area's bytes are in the ANSI code page; the host stands in Windows-1252 for it.
TEST(JsonString, ConvertsTheAnsiCodePageToUtf8) {
  if (ansiCodePage() != 1252) GTEST_SKIP() << "ANSI code page " << ansiCodePage();
  const struct {
    std::string ansi;
    const char* json;
  } cases[] = {
      {"M\xFCller", "\"M\xC3\xBCller\""},
      {"\x80 12", "\"\xE2\x82\xAC 12\""},  // euro sign
      {"Fran\xE7ois \x93OK\x94", "\"Fran\xC3\xA7ois \xE2\x80\x9COK\xE2\x80\x9D\""},
      {"\x81\x9D", "\"\\u0081\\u009d\""},  // undefined in 1252: C1 controls
      {"\xA0\xFF", "\"\xC2\xA0\xC3\xBF\""},
  };
  for (const auto& c : cases) {
    std::string text;
    appendJsonString(text, c.ansi);
    EXPECT_EQ(text, c.json) << c.ansi;
  }
}

// An area cut short, whose NUMNICS reaches past its end: the arrays hold the entries whose
// bytes the area has, not the zeros that decoding reads beyond it.
TEST(JsonOfAnArea, LeavesOutAddressEntriesPastTheAreasEnd) {
  const struct {
    const char* what;
    uint8_t numnics;
    std::array<int, 2> held;
    size_t ipAddresses, subnetMasks;
  } cases[] = {
      // The record at byte 16: its IPADDRESS list from byte 23, 56 entries to byte 248.
      {"NUMNICS 255", 255, {56, 0}, 56, 0},
      {"NUMNICS 40", 40, {56, 16}, 40, 16},
      {"NUMNICS 2", 2, {56, 54}, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Area area;
    area.image = testing::areaWith(248, {0xFA, 0xFF, c.numnics, 10, 0, 0, 1, 10, 0, 0, 5});
    ASSERT_TRUE(decodeArea(area));
    EXPECT_EQ(addressEntriesInImage(area), c.held);
    const std::string json =
        jsonOfGroups(area.catalog, GroupSelection{false, false, false, false, false, true},
                     addressEntriesInImage(area));
    const auto entriesOf = [&json](const std::string& list) {
      const size_t open = json.find("\"" + list + "\": [");
      const size_t close = json.find(']', open);
      const std::string entries = json.substr(open, close - open);
      return entries.ends_with("[")
                 ? 0
                 : 1 + static_cast<size_t>(std::count(entries.begin(), entries.end(), ','));
    };
    EXPECT_EQ(entriesOf("IPADDRESS"), c.ipAddresses) << json;
    EXPECT_EQ(entriesOf("SUBNETMASK"), c.subnetMasks) << json;
    EXPECT_NE(json.find("\"NUMNICS\": " + std::to_string(c.numnics)), std::string::npos);
    EXPECT_NE(json.find("\"IPADDRESS\": [\"10.0.0.5\""), std::string::npos) << json;
  }
  // No NETWORKCONNECTION: nothing is cut.
  Area absent;
  absent.image = testing::areaWith(16, {});
  ASSERT_TRUE(decodeArea(absent));
  EXPECT_EQ(addressEntriesInImage(absent), kEveryEntry);
}

}  // namespace
}  // namespace orvelt
