// The byte format of the user information area and the codec between the image and the
// catalog: decode (validate the header, find and decode the records), length rules, and
// the build before a write.
//
// Header (bytes 0-15): "USR#", area length, 0x00, 0x01, header checksum (bytes 0-7 sum
// to 0), area checksum (bytes 0 to length-1 sum to 0), seven reserved zeros.
// Then one record per present group: id byte, record length, fields in catalog order.
// No byte of the image is trusted: every read is checked against the end of the image.
#pragma once

#include <array>
#include <cstdint>

#include "area/catalog.h"
#include "firmware/blocks.h"

namespace orvelt {

// The header, byte by byte.
constexpr std::array<uint8_t, 4> kSignature{'U', 'S', 'R', '#'};
constexpr int kLengthByte = 4;
constexpr int kZeroByte = 5;
constexpr int kOneByte = 6;
constexpr int kHeaderChecksumByte = 7;
constexpr int kAreaChecksumByte = 8;
constexpr int kHeaderSummedBytes = 8;  // bytes 0-7 sum to 0
constexpr int kHeaderSize = 16;
// What bytes 0-3, 5 and 6 of every header sum to; byte 7 balances it with the length.
constexpr int kFixedHeaderSum = kSignature[0] + kSignature[1] + kSignature[2] + kSignature[3] + 1;

// A record: its group's id, its length, then its values.
constexpr int kRecordHeaderSize = 2;
constexpr uint8_t kLowestGroupId = 0xFA;

// The run's copy of the area.
struct Area {
  Catalog catalog;
  AreaImage image{};
  int areaLength = kHeaderSize;  // 16 + the encodedLength of every group
};

// The bytes one value takes in a record; an address list takes 4 x nicCount.
int valueSize(FieldType type, ConstValueBytes value, int nicCount);

// The bytes the group's record takes, header included, with `nicCount` entries in each
// address list.
int recordSize(const GroupDescriptor& group, int nicCount);

// Length rules: store the group's record size into its encodedLength.
void computeGroupLength(Catalog& catalog, GroupDescriptor& group);
void computeUserDeviceLength(GroupDescriptor& group);

// 16 + the sum of every group's encodedLength.
int sumAreaLength(const Catalog& catalog);

bool validateAreaHeader(const AreaImage& image);

// Decodes a freshly read image into a catalog that is still zero; false when the header
// is not valid.
bool decodeArea(Area& area);

// Builds the whole image from the catalog and areaLength. Never writes outside the image.
void buildAreaImage(Area& area);

// How many entries of NETWORKCONNECTION's address lists (IPADDRESS, then SUBNETMASK) lie
// inside the image where the decoded record has them: an entry past the area's end holds no
// byte of the area (decoding reads zeros there). Every entry when the group is absent.
std::array<int, 2> addressEntriesInImage(const Area& area);

// True when every record encodes inside the image and areaLength is within capacity.
bool recordsFit(const Area& area, int areaCapacity);

}  // namespace orvelt
