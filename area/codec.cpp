#include "area/codec.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace orvelt {
namespace {

uint8_t imageByte(const AreaImage& image, int position) {
  return position >= 0 && position < kAreaSize ? image[static_cast<size_t>(position)] : 0;
}

void putImageByte(AreaImage& image, int position, uint8_t value) {
  if (position >= 0 && position < kAreaSize) image[static_cast<size_t>(position)] = value;
}

// Decodes one value at `position` into its storage. Bytes past the end of the image read
// as zero, so a record cut by the end decodes as far as it reaches.
void decodeValue(Catalog& catalog, const AreaImage& image, int position, FieldType type,
                 ValueBytes storage) {
  switch (type) {
    case FieldType::Count:
      storage[0] = imageByte(image, position);
      catalog.nicCount = storage[0];
      return;
    case FieldType::Text:
      // 51 bytes without a zero are taken whole; the storage keeps 50, terminated.
      std::ranges::fill(storage, uint8_t{0});
      for (size_t i = 0; i < kTextMaxLength; ++i) {
        const uint8_t c = imageByte(image, position + static_cast<int>(i));
        if (c == 0) return;
        storage[i] = c;
      }
      return;
    case FieldType::AddressList: {
      const size_t bytes = kAddressSize * static_cast<size_t>(usedAddressEntries(catalog));
      for (size_t i = 0; i < bytes; ++i) {
        storage[i] = imageByte(image, position + static_cast<int>(i));
      }
      return;
    }
    default:
      for (size_t i = 0; i < storage.size(); ++i) {
        storage[i] = imageByte(image, position + static_cast<int>(i));
      }
      return;
  }
}

// Encodes one value at `position`; the image is clear.
void encodeValue(Catalog& catalog, AreaImage& image, int position, FieldType type,
                 ConstValueBytes storage) {
  size_t bytes = storage.size();
  switch (type) {
    case FieldType::Count: catalog.nicCount = storage[0]; break;
    case FieldType::Text: bytes = storedText(storage).size(); break;
    case FieldType::AddressList:
      bytes = kAddressSize * static_cast<size_t>(usedAddressEntries(catalog));
      break;
    default: break;
  }
  for (size_t i = 0; i < bytes; ++i) {
    putImageByte(image, position + static_cast<int>(i), storage[i]);
  }
}

// Walks the group's values in record order: USERDEVICE entries as name, then value.
template <typename Group, typename Visit>
void forEachValue(Group& group, Visit visit) {
  for (int f = 0; f < group.fieldCount; ++f) {
    auto& field = group.fields[static_cast<size_t>(f)];
    if (field.isUserDeviceEntry()) visit(FieldType::Text, field.nameStorage);
    visit(field.type, field.value);
  }
}

// The position of the group's record, or -1. Each search starts again at byte 16 and
// steps over bytes that are no record id one at a time.
int findRecord(const AreaImage& image, uint8_t id) {
  const int end = std::min<int>(image[kLengthByte], kAreaSize);
  int position = kHeaderSize;
  while (position < end) {
    const uint8_t b = image[static_cast<size_t>(position)];
    if (b < kLowestGroupId) {
      ++position;
      continue;
    }
    // A record needs its length byte inside the image.
    if (position + 1 >= kAreaSize) return -1;
    const uint8_t length = image[static_cast<size_t>(position + 1)];
    if (b == id) return length == 0 ? -1 : position;
    if (length == 0) return -1;  // would never advance
    position += length;
  }
  return -1;
}

bool decodeGroup(Area& area, GroupDescriptor& group) {
  const int record = findRecord(area.image, group.state.id);
  if (record < 0) return false;
  group.state.encodedLength = area.image[static_cast<size_t>(record + 1)];
  int position = record + kRecordHeaderSize;
  Catalog& catalog = area.catalog;
  forEachValue(group, [&](FieldType type, ValueBytes storage) {
    decodeValue(catalog, area.image, position, type, storage);
    position += valueSize(type, storage, catalog.nicCount);
  });
  return true;
}

void encodeGroup(Area& area, int position, GroupDescriptor& group) {
  putImageByte(area.image, position, group.state.id);
  putImageByte(area.image, position + 1, static_cast<uint8_t>(group.state.encodedLength));
  int at = position + kRecordHeaderSize;
  Catalog& catalog = area.catalog;
  forEachValue(group, [&](FieldType type, ConstValueBytes storage) {
    encodeValue(catalog, area.image, at, type, storage);
    at += valueSize(type, storage, catalog.nicCount);
  });
}

// Encoding NUMNICS sets the count that the lists after it are written with.
int encodedNicCount(const GroupDescriptor& group, int nicCount) {
  for (int f = 0; f < group.fieldCount; ++f) {
    const FieldDescriptor& field = group.fields[static_cast<size_t>(f)];
    if (field.type == FieldType::Count) return field.value[0];
  }
  return nicCount;
}

// storedText's length: the group's size is counted again after every text stored, so the
// zero is searched for many bytes at a time.
int textLength(ConstValueBytes value) {
  if (value.empty() || value[0] == 0) return 0;
  const void* zero = std::memchr(value.data(), 0, value.size());
  if (zero == nullptr) return static_cast<int>(value.size());
  return static_cast<int>(static_cast<const uint8_t*>(zero) - value.data());
}

}  // namespace

int valueSize(FieldType type, ConstValueBytes value, int nicCount) {
  switch (type) {
    case FieldType::Text: return textLength(value) + 1;
    case FieldType::AddressList: return static_cast<int>(kAddressSize) * std::max(nicCount, 0);
    default: return static_cast<int>(storageSize(type));
  }
}

int recordSize(const GroupDescriptor& group, int nicCount) {
  int size = kRecordHeaderSize;
  forEachValue(group, [&](FieldType type, ConstValueBytes value) {
    size += valueSize(type, value, nicCount);
  });
  return size;
}

void computeGroupLength(Catalog& catalog, GroupDescriptor& group) {
  group.state.encodedLength = recordSize(group, catalog.nicCount);
}

void computeUserDeviceLength(GroupDescriptor& group) {
  group.state.encodedLength = recordSize(group, 0);
}

int sumAreaLength(const Catalog& catalog) {
  int length = kHeaderSize;
  for (const GroupDescriptor& group : catalog.groups) length += group.state.encodedLength;
  return length;
}

bool validateAreaHeader(const AreaImage& image) {
  if (!std::equal(kSignature.begin(), kSignature.end(), image.begin())) return false;
  int sum = 0;
  for (int i = 0; i < kHeaderSummedBytes; ++i) sum += image[static_cast<size_t>(i)];
  return sum % 256 == 0 && image[kZeroByte] == 0;
}

bool decodeArea(Area& area) {
  if (!validateAreaHeader(area.image)) return false;
  Catalog& catalog = area.catalog;
  for (GroupDescriptor& group : catalog.groups) {
    group.state.id = static_cast<uint8_t>(group.id);
    group.state.encodedLength = 0;
    if (group.id == kUserDeviceId) catalog.userDeviceCount = 0;
    if (group.id == kNetworkConnectionId) catalog.nicCount = 0;
    // The record's length does not change.
    if (decodeGroup(area, group) && group.id == kUserDeviceId) {
      catalog.userDeviceCount = compactUserDevice(group);
    }
  }
  area.areaLength = sumAreaLength(catalog);
  return true;
}

void buildAreaImage(Area& area) {
  AreaImage& image = area.image;
  image.fill(0);
  std::copy(kSignature.begin(), kSignature.end(), image.begin());
  image[kLengthByte] = static_cast<uint8_t>(area.areaLength);
  image[kZeroByte] = 0;
  image[kOneByte] = 1;
  image[kHeaderChecksumByte] =
      static_cast<uint8_t>((512 - (image[kLengthByte] + kFixedHeaderSum) % 256) % 256);
  int position = kHeaderSize;
  for (GroupDescriptor& group : area.catalog.groups) {
    if (group.state.encodedLength == 0) continue;
    encodeGroup(area, position, group);
    position += group.state.encodedLength;
  }
  const int checked = std::clamp(area.areaLength, 0, kAreaSize);
  int sum = 0;
  for (int i = 0; i < checked; ++i) sum += image[static_cast<size_t>(i)];
  image[kAreaChecksumByte] = static_cast<uint8_t>((256 - sum % 256) % 256);
}

std::array<int, 2> addressEntriesInImage(const Area& area) {
  std::array<int, 2> held{kAddressListEntries, kAddressListEntries};
  const GroupDescriptor& group = area.catalog.group(NetworkConnectionIndex);
  const int record = findRecord(area.image, static_cast<uint8_t>(group.id));
  if (record < 0) return held;
  int position = record + kRecordHeaderSize;
  int nicCount = 0;
  size_t list = 0;
  forEachValue(group, [&](FieldType type, ConstValueBytes storage) {
    if (type == FieldType::Count) nicCount = storage[0];
    if (type == FieldType::AddressList && list < held.size()) {
      const int room = std::max(kAreaSize - position, 0) / static_cast<int>(kAddressSize);
      held[list++] = std::min(room, kAddressListEntries);
    }
    position += valueSize(type, storage, nicCount);
  });
  return held;
}

bool recordsFit(const Area& area, int areaCapacity) {
  if (area.areaLength > areaCapacity || area.areaLength > kAreaSize) return false;
  const int nicCount = area.catalog.nicCount;
  int position = kHeaderSize;
  for (const GroupDescriptor& group : area.catalog.groups) {
    const int length = group.state.encodedLength;
    if (length == 0) continue;
    if (length < 0 || recordSize(group, encodedNicCount(group, nicCount)) > length) return false;
    position += length;
    if (position > kAreaSize) return false;
  }
  return true;
}

}  // namespace orvelt
