#include "area/codec.h"
#include "area/test_images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace orvelt {
namespace {

void putText(ValueBytes storage, std::string_view text) {
  std::ranges::fill(storage, uint8_t{0});
  std::ranges::copy(text, storage.begin());
}

void putBytes(ValueBytes storage, std::initializer_list<uint8_t> bytes) {
  std::ranges::copy(bytes, storage.first(bytes.size()).begin());
}

FieldDescriptor& field(Catalog& catalog, int group, int index) {
  return catalog.group(group).fields[static_cast<size_t>(index)];
}

using testing::imageOf;
using testing::kWorkedImage;
using testing::withRecords;

// The worked content, filled in storage as an edit would leave it.
void fillWorkedContent(Area& area) {
  Catalog& catalog = area.catalog;
  for (GroupDescriptor& group : catalog.groups) group.state.id = static_cast<uint8_t>(group.id);
  putText(field(catalog, OwnerDataIndex, 0).value, "Ann");
  computeGroupLength(catalog, catalog.group(OwnerDataIndex));
  putBytes(field(catalog, LeaseDataIndex, 0).value, {0x20, 0x11, 0x14, 0x20});
  field(catalog, LeaseDataIndex, 2).value[0] = 36;
  computeGroupLength(catalog, catalog.group(LeaseDataIndex));
  field(catalog, NetworkConnectionIndex, 0).value[0] = 1;
  catalog.nicCount = 1;
  putBytes(field(catalog, NetworkConnectionIndex, 1).value, {10, 0, 0, 1});
  putBytes(field(catalog, NetworkConnectionIndex, 2).value, {10, 0, 0, 5});
  putBytes(field(catalog, NetworkConnectionIndex, 3).value, {255, 255, 255, 0});
  computeGroupLength(catalog, catalog.group(NetworkConnectionIndex));
  area.areaLength = sumAreaLength(catalog);
}

TEST(BuildAreaImage, BuildsTheWorkedContentByteForByte) {
  Area area;
  fillWorkedContent(area);
  EXPECT_EQ(area.areaLength, 56);
  buildAreaImage(area);
  EXPECT_EQ(area.image, imageOf(kWorkedImage));
}

TEST(BuildAreaImage, BuildsTheHeaderAloneForAnAreaWithNoGroup) {
  Area area;
  buildAreaImage(area);
  EXPECT_EQ(area.image, imageOf(testing::kHeaderAlone));
}

TEST(DecodeArea, LoadsTheWorkedImageBackToTheSameValues) {
  Area area;
  area.image = imageOf(kWorkedImage);
  ASSERT_TRUE(decodeArea(area));
  const Catalog& catalog = area.catalog;
  EXPECT_EQ(area.areaLength, 56);
  EXPECT_EQ(catalog.nicCount, 1);
  EXPECT_EQ(catalog.userDeviceCount, 0);
  const int lengths[] = {10, 13, 0, 0, 0, 17};
  for (int g = 0; g < kGroupCount; ++g) EXPECT_EQ(catalog.group(g).state.encodedLength, lengths[g]);
  EXPECT_EQ(storedText(catalog.group(OwnerDataIndex).fields[0].value), "Ann");
  EXPECT_EQ(catalog.group(LeaseDataIndex).fields[2].value[0], 36);
  EXPECT_EQ(catalog.group(NetworkConnectionIndex).fields[3].value[0], 255);
  EXPECT_EQ(catalog.group(NetworkConnectionIndex).fields[3].value[4], 0);

  Area rebuilt;
  rebuilt.image = area.image;
  ASSERT_TRUE(decodeArea(rebuilt));
  buildAreaImage(rebuilt);
  EXPECT_EQ(rebuilt.image, imageOf(kWorkedImage));
}

TEST(ValidateAreaHeader, ChecksSignatureHeaderSumAndTheZeroByteOnly) {
  struct Case {
    const char* what;
    int byte;
    uint8_t value;
    int balanceByte;  // adjusted so that bytes 0-7 still sum to 0, or -1
    bool valid;
  };
  const Case cases[] = {
      {"as built", 0, 0x55, -1, true},
      {"byte 6 is not examined", 6, 0x07, 7, true},
      {"area checksum is not examined", 8, 0x99, -1, true},
      {"reserved bytes are not examined", 12, 0x01, -1, true},
      {"byte 5 must be zero", 5, 0x01, 7, false},
      {"signature", 3, 0x24, 7, false},
      {"header sum", 7, 0x00, -1, false},
      {"all zero is never initialized", -1, 0, -1, false},
  };
  for (const Case& c : cases) {
    AreaImage image = imageOf(kWorkedImage);
    if (c.byte < 0) {
      image.fill(0);
    } else {
      const int delta = c.value - image[static_cast<size_t>(c.byte)];
      image[static_cast<size_t>(c.byte)] = c.value;
      if (c.balanceByte >= 0)
        image[static_cast<size_t>(c.balanceByte)] -= static_cast<uint8_t>(delta);
    }
    EXPECT_EQ(validateAreaHeader(image), c.valid) << c.what;
  }
}

// Record scan: ids anywhere from byte 16, in any order, within the stored length.
TEST(DecodeArea, FindsRecordsWhereverTheScanReachesThem) {
  const std::vector<uint8_t> ownerRecord{0xFF, 0x07, 0, 0, 0, 0, 0};
  struct Case {
    const char* what;
    std::vector<uint8_t> image;
    std::vector<int> lengths;  // of the six groups
  };
  std::vector<uint8_t> userDevice{0xFB, 0x0C};
  userDevice.insert(userDevice.end(), 10, 0);
  std::vector<uint8_t> userThenOwner = userDevice;
  userThenOwner.insert(userThenOwner.end(), ownerRecord.begin(), ownerRecord.end());
  std::vector<uint8_t> gapThenUser{0x00};
  gapThenUser.insert(gapThenUser.end(), userDevice.begin(), userDevice.end());
  const Case cases[] = {
      {"length 16 hides every record", withRecords(16, ownerRecord), {0, 0, 0, 0, 0, 0}},
      {"length below 16", withRecords(3, ownerRecord), {0, 0, 0, 0, 0, 0}},
      {"records in any order", withRecords(16 + 12 + 7, userThenOwner), {7, 0, 0, 0, 12, 0}},
      {"non-id bytes are stepped over", withRecords(16 + 13, gapThenUser), {0, 0, 0, 0, 12, 0}},
      {"a skipped record of length 0 ends the scan",
       withRecords(40, {0xFE, 0x00, 0xFF, 0x07, 0, 0, 0, 0, 0}),
       {0, 0, 0, 0, 0, 0}},
      {"a found record of length 0 is absent",
       withRecords(40, {0xFF, 0x00, 'A', 0}),
       {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    Area area;
    area.image = imageOf(c.image);
    ASSERT_TRUE(decodeArea(area)) << c.what;
    for (int g = 0; g < kGroupCount; ++g) {
      EXPECT_EQ(area.catalog.group(g).state.encodedLength, c.lengths[static_cast<size_t>(g)])
          << c.what << ", group " << g;
    }
  }
}

// A length byte smaller than the record: its fields still decode in full, and the scan
// for later groups goes on inside it.
TEST(DecodeArea, DecodesAShortRecordInFullAndScansOnInsideIt) {
  // OWNERDATA claims 3 bytes; its first text "\xFE\x0D..." is a LEASEDATA record.
  std::vector<uint8_t> records{0xFF, 0x03, 0x41, 0xFE, 0x0D, 0x20, 0x11, 0x14,
                               0x20, 0,    0,    0,    0,    0x24, 0};
  Area area;
  area.image = imageOf(withRecords(16 + 15, records));
  ASSERT_TRUE(decodeArea(area));
  EXPECT_EQ(area.catalog.group(OwnerDataIndex).state.encodedLength, 3);
  EXPECT_EQ(storedText(area.catalog.group(OwnerDataIndex).fields[0].value), "A\xFE\r \x11\x14 ");
  EXPECT_EQ(area.catalog.group(LeaseDataIndex).state.encodedLength, 13);
  EXPECT_EQ(area.catalog.group(LeaseDataIndex).fields[2].value[0], 0x24);
  // Written back, the records would overlap.
  EXPECT_FALSE(recordsFit(area, kAreaSize));
}

TEST(DecodeArea, KeepsFiftyOfATextOf51BytesWithoutAZero) {
  // A text of 51 bytes without a zero, then the next text.
  std::vector<uint8_t> longText{0xFF, 60};
  longText.insert(longText.end(), 51, 'x');
  longText.insert(longText.end(), {'y', 0, 0, 0, 0});
  Area text;
  text.image = imageOf(withRecords(16 + 58, longText));
  ASSERT_TRUE(decodeArea(text));
  EXPECT_EQ(storedText(text.catalog.group(OwnerDataIndex).fields[0].value), std::string(50, 'x'));
  EXPECT_EQ(storedText(text.catalog.group(OwnerDataIndex).fields[1].value), "y");
}

TEST(DecodeArea, KeepsAnOverlongAddressListInsideTheImageAndTheStorage) {
  // NUMNICS 200 and a record running past byte 247; the stored length claims 255.
  std::vector<uint8_t> network{0xFA, 0xF0, 200, 1, 2, 3, 4};
  network.resize(232, 0x07);
  Area big;
  big.image = imageOf(withRecords(255, network));
  ASSERT_TRUE(decodeArea(big));
  EXPECT_EQ(big.catalog.nicCount, 200);
  EXPECT_EQ(usedAddressEntries(big.catalog), 62);
  // Image bytes 23-247 are the first 225 bytes of the list; the rest lies past the image.
  EXPECT_EQ(big.catalog.group(NetworkConnectionIndex).fields[2].value[224], 0x07);
  EXPECT_EQ(big.catalog.group(NetworkConnectionIndex).fields[2].value[225], 0);
  // The second list starts past the image: nothing of it is in the area.
  EXPECT_EQ(big.catalog.group(NetworkConnectionIndex).fields[3].value[0], 0);
  EXPECT_EQ(storedText(big.catalog.group(NetworkConnectionIndex).fields[4].value), "");
  EXPECT_EQ(big.areaLength, 16 + 240);
  EXPECT_FALSE(recordsFit(big, kAreaSize));
}

TEST(DecodeArea, TakesARecordIdInTheLastByteForAbsent) {
  // A record whose id is the last byte of the image has no length byte: absent.
  AreaImage last = imageOf(testing::areaHeader(255));
  last[247] = 0xFF;
  Area edge;
  edge.image = last;
  ASSERT_TRUE(decodeArea(edge));
  EXPECT_EQ(edge.catalog.group(OwnerDataIndex).state.encodedLength, 0);
}

TEST(DecodeArea, MovesUsedUserDevicePairsToTheFront) {
  // A zero byte, then the record: names in entries 0, 2 and 4.
  const std::vector<uint8_t> record{0x00, 0xFB, 17,  'A', 0, '1', 0,   0, 0,
                                    'C',  0,    '3', 0,   0, 0,   'E', 0, 0};
  Area area;
  area.image = imageOf(withRecords(16 + 18, record));
  ASSERT_TRUE(decodeArea(area));
  const Catalog& catalog = area.catalog;
  const GroupDescriptor& group = catalog.group(UserDeviceIndex);
  EXPECT_EQ(catalog.userDeviceCount, 3);
  EXPECT_EQ(group.state.encodedLength, 17);
  const char* names[] = {"A", "C", "E", "", ""};
  const char* values[] = {"1", "3", "", "", ""};
  for (int e = 0; e < kUserDeviceEntries; ++e) {
    EXPECT_EQ(group.fields[static_cast<size_t>(e)].name(), names[e]) << e;
    EXPECT_EQ(storedText(group.fields[static_cast<size_t>(e)].value), values[e]) << e;
  }
}

TEST(BuildAreaImage, NeverWritesPastTheImage) {
  // Two loaded records of 200 bytes each: the second starts past the image.
  Area area;
  for (GroupDescriptor& group : area.catalog.groups)
    group.state.id = static_cast<uint8_t>(group.id);
  area.catalog.group(OwnerDataIndex).state.encodedLength = 200;
  area.catalog.group(LeaseDataIndex).state.encodedLength = 200;
  putText(area.catalog.group(LeaseDataIndex).fields[4].value, "tail");
  area.areaLength = sumAreaLength(area.catalog);
  ASSERT_EQ(area.areaLength, 416);
  buildAreaImage(area);
  EXPECT_EQ(area.areaLength, 416);  // the member after the image is intact
  EXPECT_EQ(area.image[216], 0xFE);
  EXPECT_EQ(area.image[217], 200);
  EXPECT_FALSE(recordsFit(area, kAreaSize));
}

TEST(RecordsFit, AcceptsConsistentAreasWithinTheCapacity) {
  Area area;
  fillWorkedContent(area);
  const std::pair<int, bool> cases[] = {{248, true}, {128, true}, {120, true},
                                        {56, true},  {55, false}, {0, false}};
  for (const auto& [capacity, fits] : cases)
    EXPECT_EQ(recordsFit(area, capacity), fits) << capacity;
  // A length byte larger than the content is padding and fits.
  area.catalog.group(OwnerDataIndex).state.encodedLength = 30;
  area.areaLength = sumAreaLength(area.catalog);
  EXPECT_TRUE(recordsFit(area, kAreaSize));
}

TEST(LengthRules, CountEveryFieldOfTheGroup) {
  Area area;
  Catalog& catalog = area.catalog;
  const int emptyLengths[] = {7, 13, 17, 7, 12, 9};
  for (int g = 0; g < kGroupCount; ++g) {
    GroupDescriptor& group = catalog.group(g);
    if (group.id == kUserDeviceId) {
      computeUserDeviceLength(group);
    } else {
      computeGroupLength(catalog, group);
    }
    EXPECT_EQ(group.state.encodedLength, emptyLengths[g]) << group.name;
  }
  catalog.nicCount = 3;
  putText(field(catalog, NetworkConnectionIndex, 4).value, std::string(50, 'n').c_str());
  computeGroupLength(catalog, catalog.group(NetworkConnectionIndex));
  EXPECT_EQ(catalog.group(NetworkConnectionIndex).state.encodedLength, 9 + 8 * 3 + 50);
  putText(field(catalog, UserDeviceIndex, 2).nameStorage, "Room");
  putText(field(catalog, UserDeviceIndex, 2).value, "12");
  computeUserDeviceLength(catalog.group(UserDeviceIndex));
  EXPECT_EQ(catalog.group(UserDeviceIndex).state.encodedLength, 12 + 4 + 2);
}

}  // namespace
}  // namespace orvelt
