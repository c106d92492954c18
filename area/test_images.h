// Test support: area images built byte by byte, and the worked image of 56 bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "firmware/blocks.h"

namespace orvelt::testing {

// `bytes` at the start of an image, zeros after them.
inline AreaImage imageOf(const std::vector<uint8_t>& bytes) {
  AreaImage image{};
  std::copy(bytes.begin(), bytes.end(), image.begin());
  return image;
}

// A header for `length` whose checksums are right.
inline std::vector<uint8_t> areaHeader(uint8_t length) {
  std::vector<uint8_t> bytes{0x55, 0x53, 0x52, 0x23, length, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  bytes[7] = static_cast<uint8_t>(256 - (length + 0x1E) % 256);
  return bytes;
}

// That header followed by `records`.
inline std::vector<uint8_t> withRecords(uint8_t length, const std::vector<uint8_t>& records) {
  std::vector<uint8_t> bytes = areaHeader(length);
  // resize and copy: GCC 12 warns falsely on vector::insert here.
  bytes.resize(bytes.size() + records.size());
  std::copy(records.begin(), records.end(), bytes.end() - static_cast<long>(records.size()));
  return bytes;
}

inline AreaImage areaWith(uint8_t length, const std::vector<uint8_t>& records) {
  return imageOf(withRecords(length, records));
}

// The area of the initialization command: the header alone, every group absent.
inline const std::vector<uint8_t> kHeaderAlone{0x55, 0x53, 0x52, 0x23, 0x10, 0x00, 0x01, 0xD2};

// OWNERNAME Ann; LEASE_START_DATE 20141120, LEASE_TERM 36; NUMNICS 1, GATEWAY 10.0.0.1,
// IPADDRESS1 10.0.0.5, SUBNETMASK1 255.255.255.0.
inline const std::vector<uint8_t> kWorkedImage{
    0x55, 0x53, 0x52, 0x23, 0x38, 0x00, 0x01, 0xAA, 0x23, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0xFF, 0x0A, 0x41, 0x6E, 0x6E, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFE, 0x0D,
    0x20, 0x11, 0x14, 0x20, 0x00, 0x00, 0x00, 0x00, 0x24, 0x00, 0x00, 0xFA, 0x11, 0x01,
    0x0A, 0x00, 0x00, 0x01, 0x0A, 0x00, 0x00, 0x05, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00};

}  // namespace orvelt::testing
