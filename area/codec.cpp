#include "area/codec.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace orvelt {
namespace {

constexpr std::array<uint8_t, 4> kSignature{'U', 'S', 'R', '#'};
constexpr int kZeroByte = 5;
constexpr int kOneByte = 6;
// Bytes 0-3, 5 and 6 of a header sum to this; byte 7 balances it with the length.
constexpr int kFixedHeaderSum = 0x11E;

uint8_t imageByte(const AreaImage& image, int position) {
  return position >= 0 && position < kAreaSize ? image[static_cast<size_t>(position)] : 0;
}

void putImageByte(AreaImage& image, int position, uint8_t value) {
  if (position >= 0 && position < kAreaSize) image[static_cast<size_t>(position)] = value;
}

int fieldSize(const FieldDescriptor& field, int nicCount) {
  switch (field.type) {
    case FieldType::Number:
    case FieldType::Count: return 1;
    case FieldType::Date:
    case FieldType::Address: return 4;
    case FieldType::Text: return static_cast<int>(storedText(field.value).size()) + 1;
    case FieldType::AddressList: return 4 * std::max(nicCount, 0);
  }
  return 0;
}

// Decodes one value at `position`; returns the bytes it takes in the image. Bytes past
// the end of the image read as zero, so a record cut by the end decodes as far as it
// reaches.
int decodeValue(Catalog& catalog, const AreaImage& image, int position, FieldType type,
                uint8_t* storage) {
  switch (type) {
    case FieldType::Number:
      storage[0] = imageByte(image, position);
      return 1;
    case FieldType::Count:
      storage[0] = imageByte(image, position);
      catalog.nicCount = storage[0];
      return 1;
    case FieldType::Date:
    case FieldType::Address:
      for (int i = 0; i < 4; ++i) storage[i] = imageByte(image, position + i);
      return 4;
    case FieldType::Text:
      // 51 bytes without a zero are taken whole; the storage keeps 50, terminated.
      for (int i = 0; i < static_cast<int>(kTextStorageSize); ++i) {
        const uint8_t c = imageByte(image, position + i);
        if (c == 0) return i + 1;
        if (i < static_cast<int>(kTextMaxLength)) storage[i] = c;
      }
      return static_cast<int>(kTextStorageSize);
    case FieldType::AddressList: {
      const int bytes = 4 * usedAddressEntries(catalog);
      for (int i = 0; i < bytes; ++i) storage[i] = imageByte(image, position + i);
      return 4 * std::max(catalog.nicCount, 0);
    }
  }
  return 0;
}

// Encodes one value at `position`; returns the bytes it takes. The image is clear.
int encodeValue(Catalog& catalog, AreaImage& image, int position, FieldType type,
                const uint8_t* storage) {
  switch (type) {
    case FieldType::Number:
      putImageByte(image, position, storage[0]);
      return 1;
    case FieldType::Count:
      putImageByte(image, position, storage[0]);
      catalog.nicCount = storage[0];
      return 1;
    case FieldType::Date:
    case FieldType::Address:
      for (int i = 0; i < 4; ++i) putImageByte(image, position + i, storage[i]);
      return 4;
    case FieldType::Text: {
      const std::string_view text = storedText(storage);
      for (size_t i = 0; i < text.size(); ++i) {
        putImageByte(image, position + static_cast<int>(i), static_cast<uint8_t>(text[i]));
      }
      return static_cast<int>(text.size()) + 1;
    }
    case FieldType::AddressList: {
      const int bytes = 4 * usedAddressEntries(catalog);
      for (int i = 0; i < bytes; ++i) putImageByte(image, position + i, storage[i]);
      return 4 * std::max(catalog.nicCount, 0);
    }
  }
  return 0;
}

// Walks the group's values in record order: USERDEVICE entries as name, then value.
template <typename Visit>
int forEachValue(GroupDescriptor& group, Visit visit) {
  int size = 0;
  for (int f = 0; f < group.fieldCount; ++f) {
    FieldDescriptor& field = group.fields[static_cast<size_t>(f)];
    if (field.nameStorage != nullptr) size += visit(FieldType::Text, field.nameStorage);
    size += visit(field.type, field.value);
  }
  return size;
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
  forEachValue(group, [&](FieldType type, uint8_t* storage) {
    const int size = decodeValue(area.catalog, area.image, position, type, storage);
    position += size;
    return size;
  });
  return true;
}

// Used USERDEVICE pairs must be entries 0 to userDeviceCount - 1, or a new name would be
// stored over a pair that follows a gap. The record's length does not change.
void compactUserDevice(Catalog& catalog, GroupDescriptor& group) {
  int used = 0;
  for (int f = 0; f < group.fieldCount; ++f) {
    FieldDescriptor& field = group.fields[static_cast<size_t>(f)];
    if (field.nameStorage[0] == 0) continue;
    FieldDescriptor& target = group.fields[static_cast<size_t>(used++)];
    if (&target == &field) continue;
    std::memcpy(target.nameStorage, field.nameStorage, kTextStorageSize);
    std::memcpy(target.value, field.value, kTextStorageSize);
    std::memset(field.nameStorage, 0, kTextStorageSize);
    std::memset(field.value, 0, kTextStorageSize);
  }
  catalog.userDeviceCount = used;
}

void encodeGroup(Area& area, int position, GroupDescriptor& group) {
  putImageByte(area.image, position, group.state.id);
  putImageByte(area.image, position + 1, static_cast<uint8_t>(group.state.encodedLength));
  int at = position + kRecordHeaderSize;
  forEachValue(group, [&](FieldType type, uint8_t* storage) {
    const int size = encodeValue(area.catalog, area.image, at, type, storage);
    at += size;
    return size;
  });
}

// The bytes a group's record takes when encoded, whatever its length byte says.
int encodedSize(const GroupDescriptor& group, int nicCount) {
  int size = kRecordHeaderSize;
  for (int f = 0; f < group.fieldCount; ++f) {
    const FieldDescriptor& field = group.fields[static_cast<size_t>(f)];
    if (field.nameStorage != nullptr) size += static_cast<int>(storedText(field.nameStorage).size()) + 1;
    // Encoding NUMNICS sets the count that the lists after it are written with.
    if (field.type == FieldType::Count) nicCount = field.value[0];
    size += fieldSize(field, nicCount);
  }
  return size;
}

}  // namespace

void computeGroupLength(Catalog& catalog, GroupDescriptor& group) {
  int length = kRecordHeaderSize;
  for (int f = 0; f < group.fieldCount; ++f) {
    length += fieldSize(group.fields[static_cast<size_t>(f)], catalog.nicCount);
  }
  group.state.encodedLength = length;
}

void computeUserDeviceLength(GroupDescriptor& group) {
  int length = kRecordHeaderSize;
  for (int f = 0; f < group.fieldCount; ++f) {
    const FieldDescriptor& field = group.fields[static_cast<size_t>(f)];
    length += static_cast<int>(storedText(field.nameStorage).size()) + 1;
    length += static_cast<int>(storedText(field.value).size()) + 1;
  }
  group.state.encodedLength = length;
}

int sumAreaLength(const Catalog& catalog) {
  int length = kHeaderSize;
  for (const GroupDescriptor& group : catalog.groups) length += group.state.encodedLength;
  return length;
}

bool validateAreaHeader(const AreaImage& image) {
  if (!std::equal(kSignature.begin(), kSignature.end(), image.begin())) return false;
  int sum = 0;
  for (int i = 0; i < 8; ++i) sum += image[static_cast<size_t>(i)];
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
    if (decodeGroup(area, group) && group.id == kUserDeviceId) compactUserDevice(catalog, group);
  }
  area.areaLength = sumAreaLength(catalog);
  return true;
}

bool loadArea(Area& area, Firmware& firmware, const AreaBlocks& blocks) {
  if (!readAreaBytes(firmware, blocks, area.image)) return false;
  return decodeArea(area);
}

bool buildAreaImage(Area& area) {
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
  return true;
}

bool recordsFit(const Area& area, int areaCapacity) {
  if (area.areaLength > areaCapacity || area.areaLength > kAreaSize) return false;
  int nicCount = area.catalog.nicCount;
  int position = kHeaderSize;
  for (const GroupDescriptor& group : area.catalog.groups) {
    const int length = group.state.encodedLength;
    if (length == 0) continue;
    if (length < 0 || encodedSize(group, nicCount) > length) return false;
    position += length;
    if (position > kAreaSize) return false;
  }
  return true;
}

}  // namespace orvelt
