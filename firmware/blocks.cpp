/*
 * Probes the attributes of blocks 2 and 3, then reads or writes the area with a single firmware
 * invocation per call. The probe fills the AreaBlocks from which the read and write pick their
 * byte count, so it has to run first: with default attributes of 0 both refuse. Parameters go out
 * and answers come back in the same word array.
 */
#include "firmware/blocks.h"

namespace orvelt {
namespace {

bool usable(uint8_t attribute) { return attribute >= kAttributeReadable; }
bool writable(uint8_t attribute) { return attribute == kAttributeWritable; }

}  // namespace

size_t writtenByteCount(const AreaBlocks& blocks) {
  return writable(blocks.block3Attribute) ? kAreaSize : kBlock2Size;
}

bool probeAreaBlocks(Firmware& firmware, AreaBlocks& blocks) {
  uint32_t words[2] = {kBlock2, kBlock3};
  if (firmware.invokeFirmwareMethod(FirmwareMethod::GetBlockAttribute, words, 2) != AccessOk) {
    return false;
  }
  blocks.attributesRead = true;
  // Only the low two bits of an answer count, so 11 becomes 3.
  blocks.block2Attribute = static_cast<uint8_t>(words[0] & 3);
  blocks.block3Attribute = static_cast<uint8_t>(words[1] & 3);
  if (!usable(blocks.block2Attribute)) return false;
  blocks.areaCapacity = (writable(blocks.block2Attribute) ? kBlock2Size : 0) +
                        (writable(blocks.block3Attribute) ? kBlock3Size : 0);
  return true;
}

bool readAreaBytes(Firmware& firmware, const AreaBlocks& blocks, AreaImage& image) {
  if (!usable(blocks.block2Attribute)) return false;
  uint32_t words[kAreaSize] = {};
  const int count = usable(blocks.block3Attribute) ? kAreaSize : kBlock2Size;
  for (int i = 0; i < count; ++i) words[i] = imageByteWord(i);
  if (firmware.invokeFirmwareMethod(FirmwareMethod::ReadByte, words, static_cast<size_t>(count)) !=
      AccessOk) {
    return false;
  }
  // Copied after success only; bytes from count onward keep the caller's values.
  for (int i = 0; i < count; ++i) image[static_cast<size_t>(i)] = static_cast<uint8_t>(words[i]);
  return true;
}

bool writeAreaBytes(Firmware& firmware, const AreaBlocks& blocks, const AreaImage& image) {
  if (!writable(blocks.block2Attribute)) return false;
  uint32_t words[kAreaSize] = {};
  const size_t count = writtenByteCount(blocks);
  for (size_t i = 0; i < count; ++i) words[i] = imageByteWord(static_cast<int>(i), image[i]);
  return firmware.invokeFirmwareMethod(FirmwareMethod::WriteByte, words, count) == AccessOk;
}

}  // namespace orvelt
