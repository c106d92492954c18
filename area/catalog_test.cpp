#include "area/catalog.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <utility>

namespace orvelt {
namespace {

constexpr size_t kNone = SIZE_MAX;

TEST(FindGroupIndex, MatchesNamesInAnyCase) {
  struct Case {
    const char* typed;
    uint8_t index;
  };
  const Case cases[] = {
      {"networkconnection", 5},
      {"OwnerData", 0},
      {"userdevice", 4},  // the table index, not the id 251
      {"PRELOADPROFILE", 3},
      {"Owner", kNotFound},
      {"OWNERDATA ", kNotFound},
      {"", kNotFound},
      {"\xE9owner-data1", kNotFound},
      {"OWNERDATAX", kNotFound},
      // Only a-z fold: the byte after 'Z' is no letter.
      {"OWNERDAT\x7B", kNotFound},
  };
  for (const Case& c : cases) EXPECT_EQ(findGroupIndex(c.typed), c.index) << c.typed;
}

TEST(Catalog, StartsWithEveryGroupAbsentAndEveryCounterZero) {
  Catalog catalog;
  for (const GroupDescriptor& group : catalog.groups) {
    EXPECT_EQ(group.state.encodedLength, 0) << group.name;
  }
  EXPECT_EQ(catalog.nicCount, 0);
  EXPECT_EQ(catalog.userDeviceCount, 0);
}

size_t expectedStorageSize(FieldType type) {
  switch (type) {
    case FieldType::Number:
    case FieldType::Count: return 1;
    case FieldType::Date:
    case FieldType::Address: return 4;
    case FieldType::Text: return kTextStorageSize;
    case FieldType::AddressList: return kAddressListSize;
  }
  return 0;
}

// Every value (and every USERDEVICE name) has storage of its own: no two overlap.
TEST(Catalog, GivesEveryFieldSeparateStorageOfItsTypesSize) {
  Catalog catalog;
  std::set<std::pair<const uint8_t*, const uint8_t*>> ranges;
  auto add = [&](const uint8_t* begin, size_t size) {
    ASSERT_NE(begin, nullptr);
    for (const auto& [b, e] : ranges) ASSERT_TRUE(begin + size <= b || begin >= e);
    ranges.insert({begin, begin + size});
  };
  size_t fields = 0;
  for (const GroupDescriptor& group : catalog.groups) {
    for (int f = 0; f < group.fieldCount; ++f) {
      const FieldDescriptor& field = group.fields[static_cast<size_t>(f)];
      ASSERT_EQ(field.value.size(), expectedStorageSize(field.type)) << field.name();
      add(field.value.data(), field.value.size());
      if (field.isUserDeviceEntry()) {
        ASSERT_EQ(field.nameStorage.size(), kTextStorageSize);
        add(field.nameStorage.data(), kTextStorageSize);
      }
      ++fields;
    }
  }
  EXPECT_EQ(fields, 5u + 5 + 6 + 2 + 5 + 6);
}

TEST(StoredText, NeverReadsPastItsStorage) {
  uint8_t storage[kTextStorageSize];
  std::fill(std::begin(storage), std::end(storage), 'x');
  EXPECT_EQ(storedText(storage).size(), kTextStorageSize);
  storage[3] = 0;
  EXPECT_EQ(storedText(storage), "xxx");
}

TEST(AddressEntry, NamesAndSelectsTheFourBytesOfEntryN) {
  std::array<uint8_t, kAddressListSize> list{};
  const ValueBytes entry = addressEntry(ValueBytes(list), 62);
  EXPECT_EQ(entry.data(), list.data() + 244);
  EXPECT_EQ(entry.size(), 4u);
  EXPECT_EQ(addressEntryName("IPADDRESS", 1), "IPADDRESS1");
  EXPECT_EQ(addressEntryName("SUBNETMASK", 12), "SUBNETMASK12");
}

// The export and the assignment's "a group of empty values is absent" share this rule.
TEST(IsEmptyValue, LooksAtTheFirstByteOrTheWholeAddress) {
  const struct {
    const char* what;
    FieldType type;
    size_t nonZeroByte;  // or kNone
    bool empty;
  } cases[] = {
      {"a zero number", FieldType::Number, kNone, true},
      {"a number", FieldType::Number, 0, false},
      {"a zero count", FieldType::Count, kNone, true},
      {"a day of 00, whatever the rest", FieldType::Date, 3, true},
      {"a day", FieldType::Date, 0, false},
      {"an empty text", FieldType::Text, kNone, true},
      {"a text", FieldType::Text, 0, false},
      {"0.0.0.0", FieldType::Address, kNone, true},
      {"0.0.0.1", FieldType::Address, 3, false},
      {"an address list of zeros", FieldType::AddressList, kNone, true},
      {"a list with its last entry set", FieldType::AddressList, kAddressListSize - 1, false},
  };
  for (const auto& c : cases) {
    std::array<uint8_t, kAddressListSize> storage{};
    if (c.nonZeroByte != kNone) storage[c.nonZeroByte] = 1;
    EXPECT_EQ(isEmptyValue(c.type, ConstValueBytes(storage).first(storageSize(c.type))), c.empty)
        << c.what;
  }
}

TEST(UsedAddressEntries, IsBoundedByTheStorage) {
  Catalog catalog;
  const std::pair<int, int> cases[] = {{0, 0}, {2, 2}, {62, 62}, {63, 62}, {255, 62}, {-1, 0}};
  for (const auto& [nicCount, used] : cases) {
    catalog.nicCount = nicCount;
    EXPECT_EQ(usedAddressEntries(catalog), used) << nicCount;
  }
}

}  // namespace
}  // namespace orvelt
