// The area's place in the firmware: blocks 2 and 3, their attributes, the capacity they
// give, and the byte read and write of the whole area.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "firmware/firmware_method.h"

namespace orvelt {

constexpr int kBlock2 = 2;
constexpr int kBlock3 = 3;
constexpr int kBlock2Size = 128;
constexpr int kBlock3Size = 120;
constexpr int kAreaSize = kBlock2Size + kBlock3Size;  // 248

// Bytes 0-127 are block 2, bytes 128-247 block 3.
using AreaImage = std::array<uint8_t, kAreaSize>;

constexpr uint8_t kAttributeReadable = 2;
constexpr uint8_t kAttributeWritable = 3;

struct AreaBlocks {
  uint8_t block2Attribute = 0;
  uint8_t block3Attribute = 0;
  int areaCapacity = 0;
  bool attributesRead = false;  // the probe's invocation succeeded
};

// Parameter word of one byte access: block + 256 * offset + 2^24 * data.
constexpr uint32_t byteAccessWord(int block, int offset, uint8_t data = 0) {
  return static_cast<uint32_t>(block) | (static_cast<uint32_t>(offset) << 8) |
         (static_cast<uint32_t>(data) << 24);
}

// The word of image byte `index` (0-247).
constexpr uint32_t imageByteWord(int index, uint8_t data = 0) {
  return index < kBlock2Size ? byteAccessWord(kBlock2, index, data)
                             : byteAccessWord(kBlock3, index - kBlock2Size, data);
}

// The bytes a write sends: block 2, and block 3 when it is writable too.
size_t writtenByteCount(const AreaBlocks& blocks);

bool probeAreaBlocks(Firmware& firmware, AreaBlocks& blocks);
bool readAreaBytes(Firmware& firmware, const AreaBlocks& blocks, AreaImage& image);
bool writeAreaBytes(Firmware& firmware, const AreaBlocks& blocks, const AreaImage& image);

}  // namespace orvelt
