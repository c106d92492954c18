// The six groups of the user information area, their fields, and the storage that holds
// every field's current value for one run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orvelt {

enum class FieldType : uint8_t {
  Number = 1,
  Count = 2,
  Date = 4,
  Text = 8,
  Address = 16,
  AddressList = 32,
};

// Stored sizes. A text keeps at most 50 characters and a zero byte; an address list keeps
// up to 62 entries of 4 bytes.
constexpr size_t kNumberSize = 1;
constexpr size_t kDateSize = 4;
constexpr size_t kAddressSize = 4;
constexpr size_t kTextStorageSize = 51;
constexpr size_t kTextMaxLength = 50;
constexpr int kAddressListEntries = 62;
constexpr size_t kAddressListSize = kAddressListEntries * kAddressSize;  // 248

// The bytes of storage a value of `type` has.
constexpr size_t storageSize(FieldType type) {
  switch (type) {
    case FieldType::Number:
    case FieldType::Count: return kNumberSize;
    case FieldType::Date: return kDateSize;
    case FieldType::Text: return kTextStorageSize;
    case FieldType::Address: return kAddressSize;
    case FieldType::AddressList: return kAddressListSize;
  }
  return 0;
}

constexpr int kGroupCount = 6;
constexpr int kMaxFieldCount = 6;
constexpr int kUserDeviceEntries = 5;
constexpr uint8_t kNotFound = 255;

enum GroupIndex : int {
  OwnerDataIndex = 0,
  LeaseDataIndex = 1,
  UserAssetDataIndex = 2,
  PreloadProfileIndex = 3,
  UserDeviceIndex = 4,
  NetworkConnectionIndex = 5,
};

constexpr int kUserDeviceId = 251;
constexpr int kNetworkConnectionId = 250;

struct FieldLayout {
  std::string_view name;  // empty for the user-named USERDEVICE entries
  FieldType type;
};

struct GroupLayout {
  int id;
  std::string_view name;
  int fieldCount;
  std::array<FieldLayout, kMaxFieldCount> fields;
};

constexpr FieldLayout kUserDeviceEntry{"", FieldType::Text};

// clang-format off
constexpr std::array<GroupLayout, kGroupCount> kGroupTable{{
    {255, "OWNERDATA", 5,
     {{{"OWNERNAME", FieldType::Text},
       {"DEPARTMENT", FieldType::Text},
       {"LOCATION", FieldType::Text},
       {"PHONE_NUMBER", FieldType::Text},
       {"OWNERPOSITION", FieldType::Text}}}},
    {254, "LEASEDATA", 5,
     {{{"LEASE_START_DATE", FieldType::Date},
       {"LEASE_END_DATE", FieldType::Date},
       {"LEASE_TERM", FieldType::Number},
       {"LEASE_AMOUNT", FieldType::Text},
       {"LESSOR", FieldType::Text}}}},
    {253, "USERASSETDATA", 6,
     {{{"PURCHASE_DATE", FieldType::Date},
       {"LAST_INVENTORIED", FieldType::Date},
       {"WARRANTY_END", FieldType::Date},
       {"WARRANTY_DURATION", FieldType::Number},
       {"AMOUNT", FieldType::Text},
       {"ASSET_NUMBER", FieldType::Text}}}},
    {252, "PRELOADPROFILE", 2,
     {{{"IMAGEDATE", FieldType::Date}, {"IMAGE", FieldType::Text}}}},
    {kUserDeviceId, "USERDEVICE", kUserDeviceEntries,
     {{kUserDeviceEntry, kUserDeviceEntry, kUserDeviceEntry, kUserDeviceEntry,
       kUserDeviceEntry}}},
    {kNetworkConnectionId, "NETWORKCONNECTION", 6,
     {{{"NUMNICS", FieldType::Count},
       {"GATEWAY", FieldType::Address},
       {"IPADDRESS", FieldType::AddressList},
       {"SUBNETMASK", FieldType::AddressList},
       {"SYSTEMNAME", FieldType::Text},
       {"LOGINNAME", FieldType::Text}}}},
}};
// clang-format on

// A field's storage, bounded: every access is checked against the field's own bytes.
using ValueBytes = std::span<uint8_t>;
using ConstValueBytes = std::span<const uint8_t>;

struct FieldDescriptor {
  std::string_view fixedName;  // the catalog name; empty for USERDEVICE entries
  ValueBytes nameStorage;      // USERDEVICE only: the entry's 51-byte name
  ValueBytes value;
  FieldType type = FieldType::Text;

  // The name as shown and matched: the catalog name, or the stored USERDEVICE name.
  std::string_view name() const;
  bool isUserDeviceEntry() const { return !nameStorage.empty(); }
};

struct GroupState {
  uint8_t id = 0;
  int encodedLength = 0;  // 0: the group is absent from the area
};

struct GroupDescriptor {
  int id = 0;
  std::string_view name;
  int fieldCount = 0;
  GroupState state;
  std::array<FieldDescriptor, kMaxFieldCount> fields{};
};

// The catalog of one run. Descriptors point into the catalog's own storage, so it can
// be neither copied nor moved.
class Catalog {
 public:
  Catalog();
  Catalog(const Catalog&) = delete;
  Catalog& operator=(const Catalog&) = delete;

  GroupDescriptor& group(int index) { return groups[static_cast<size_t>(index)]; }
  const GroupDescriptor& group(int index) const { return groups[static_cast<size_t>(index)]; }

  std::array<GroupDescriptor, kGroupCount> groups{};
  int nicCount = 0;
  int userDeviceCount = 0;

 private:
  using TextStorage = std::array<uint8_t, kTextStorageSize>;
  std::array<TextStorage, 12> texts_{};
  std::array<TextStorage, kUserDeviceEntries> userDeviceNames_{};
  std::array<TextStorage, kUserDeviceEntries> userDeviceValues_{};
  std::array<std::array<uint8_t, kDateSize>, 6> dates_{};
  std::array<uint8_t, 2> numbers_{};
  uint8_t count_ = 0;
  std::array<uint8_t, kAddressSize> address_{};
  std::array<std::array<uint8_t, kAddressListSize>, 2> addressLists_{};
};

// The group's index 0-5, or 255. Names match in any case of a-z.
uint8_t findGroupIndex(std::string_view name);

// True when `typed` equals the upper-case `name` once a-z are taken as A-Z.
bool sameNameInAnyCase(std::string_view typed, std::string_view name);

// A stored text: up to its zero byte, never beyond its storage.
std::string_view storedText(ConstValueBytes storage);

// Whether a value counts as empty: its first byte is zero (a Date's day), an Address is
// 0.0.0.0, an AddressList is zero in all its storage (entries beyond a lowered NUMNICS are
// still there). A group whose values are all empty is absent.
bool isEmptyValue(FieldType type, ConstValueBytes value);

// Moves the USERDEVICE pairs that have a name to the first entries, keeping their order,
// so that the pairs in use are entries 0 to n - 1 and a new name never lands on a pair
// after a gap; returns n. An entry without a name that no pair moves onto stays as it is.
int compactUserDevice(GroupDescriptor& group);

// How many address-list entries are in use: nicCount, bounded by the storage.
int usedAddressEntries(const Catalog& catalog);

// Entry n (1-based) of an address list, and its name: the list's name and n (IPADDRESS2).
ValueBytes addressEntry(ValueBytes list, int n);
ConstValueBytes addressEntry(ConstValueBytes list, int n);
std::string addressEntryName(std::string_view listName, int n);

}  // namespace orvelt
