/*
 * Checks the probe, read and write against a scripted firmware that stores each invocation's words
 * before overwriting them with answers. Tests set the attributes or the result, call the
 * functions, then compare the recorded words and the image. The capacity table feeds probed blocks
 * into the read and write; the later tests build AreaBlocks by hand, so they do not depend on the
 * probe.
 */
#include "firmware/blocks.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvelt {
namespace {

// Answers every word from a script and records what it was sent.
class RecordingFirmware : public Firmware {
 public:
  struct Invocation {
    FirmwareMethod method;
    std::vector<uint32_t> words;
  };
  std::vector<Invocation> invocations;
  uint32_t attributes[2] = {3, 3};
  AccessResult result = AccessOk;
  uint64_t calls = 0;

  uint64_t methodCalls() const override { return calls; }

  AccessResult invokeFirmwareMethod(FirmwareMethod method, uint32_t* words, size_t count) override {
    // Copied before the loop overwrites the caller's array, so tests see the parameters, not the
    // answers. Failed invocations are recorded too.
    invocations.push_back({method, std::vector<uint32_t>(words, words + count)});
    if (result != AccessOk) return result;
    for (size_t i = 0; i < count; ++i) {
      // Counts words, not invocations: a full read adds 248.
      ++calls;
      switch (method) {
        // There are two scripted attributes, so this method must not be sent more than two words.
        case FirmwareMethod::GetBlockAttribute: words[i] = attributes[i]; break;
        // Makes the answer depend on the offset: 0x0102 gives 0x0103, stored as 3.
        case FirmwareMethod::ReadByte: words[i] = (words[i] >> 8) ^ words[i]; break;
        case FirmwareMethod::WriteByte: words[i] = 0; break;
      }
    }
    return AccessOk;
  }
};

TEST(ProbeAreaBlocks, DerivesTheCapacityFromTheAttributes) {
  struct Case {
    uint32_t block2, block3;
    bool usable;
    int capacity;
    size_t readWords, writtenWords;  // 0 written: refused before any call
  };
  // A writable block adds its size to the capacity, while reading needs only attribute 2. In {2,
  // 3} block 3 alone gives 120, yet nothing is written because a write requires block 2 to be
  // writable. 0x102 masks to 2 and behaves the same.
  const Case cases[] = {
      {3, 3, true, 248, 248, 248},   {3, 2, true, 128, 248, 128}, {3, 1, true, 128, 128, 128},
      {3, 0, true, 128, 128, 128},   {2, 3, true, 120, 248, 0},   {2, 2, true, 0, 248, 0},
      {2, 0, true, 0, 128, 0},       {1, 3, false, 0, 0, 0},      {0, 3, false, 0, 0, 0},
      {11, 7, true, 248, 248, 248},  // only the low two bits count
      {0x102, 3, true, 120, 248, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.block2 << "," << c.block3);
    RecordingFirmware firmware;
    firmware.attributes[0] = c.block2;
    firmware.attributes[1] = c.block3;
    AreaBlocks blocks;
    ASSERT_EQ(probeAreaBlocks(firmware, blocks), c.usable);
    ASSERT_EQ(firmware.invocations.size(), 1u);
    EXPECT_EQ(firmware.invocations[0].method, FirmwareMethod::GetBlockAttribute);
    EXPECT_EQ(firmware.invocations[0].words, (std::vector<uint32_t>{2, 3}));
    EXPECT_EQ(blocks.areaCapacity, c.capacity);
    EXPECT_EQ(blocks.block2Attribute, c.block2 & 3);
    EXPECT_EQ(blocks.block3Attribute, c.block3 & 3);

    AreaImage image{};
    // Runs for unusable rows as well: the probe stored their attributes before returning false,
    // and the read and write refuse on those.
    EXPECT_EQ(readAreaBytes(firmware, blocks, image), c.readWords > 0);
    EXPECT_EQ(writeAreaBytes(firmware, blocks, image), c.writtenWords > 0);
    // Stays 0 if no such invocation was recorded, which shows the refusal came before the firmware
    // was reached.
    size_t read = 0, written = 0;
    for (const auto& invocation : firmware.invocations) {
      if (invocation.method == FirmwareMethod::ReadByte) read = invocation.words.size();
      if (invocation.method == FirmwareMethod::WriteByte) written = invocation.words.size();
    }
    EXPECT_EQ(read, c.readWords);
    EXPECT_EQ(written, c.writtenWords);
  }
}

TEST(ProbeAreaBlocks, FailsWhenTheInvocationFails) {
  for (AccessResult result : {AccessFailed, AccessBadReturn, AccessClassMissing, AccessNoMemory}) {
    RecordingFirmware firmware;
    firmware.result = result;
    AreaBlocks blocks;
    EXPECT_FALSE(probeAreaBlocks(firmware, blocks));
    EXPECT_EQ(blocks.areaCapacity, 0);
    // Attributes are stored only after a successful invocation, so the default must survive.
    EXPECT_EQ(blocks.block2Attribute, 0);
  }
}

TEST(ReadAreaBytes, AddressesEveryByteOfBothBlocksInOrder) {
  RecordingFirmware firmware;
  AreaBlocks blocks{3, 3, 248};
  AreaImage image{};
  ASSERT_TRUE(readAreaBytes(firmware, blocks, image));
  // Valid only until the next invocation, since growing the vector may move its elements.
  const std::vector<uint32_t>& words = firmware.invocations[0].words;
  EXPECT_EQ(words[0], 0x0002u);
  EXPECT_EQ(words[1], 0x0102u);
  EXPECT_EQ(words[127], 0x7F02u);
  // Offsets restart at block 3: byte 128 is offset 0, and byte 247 is offset 119, or 0x77.
  EXPECT_EQ(words[128], 0x0003u);
  EXPECT_EQ(words[247], 0x7703u);
  // Image byte i holds the low byte of the answer to word i.
  for (int i = 0; i < kAreaSize; ++i) {
    const uint32_t word = imageByteWord(i);
    EXPECT_EQ(image[static_cast<size_t>(i)], static_cast<uint8_t>((word >> 8) ^ word)) << i;
  }
}

TEST(ReadAreaBytes, LeavesTheImageAsItWasOnFailureAndBlock3UnreadAsZero) {
  RecordingFirmware firmware;
  firmware.result = AccessBadReturn;
  AreaImage image{};
  // A nonzero marker, so clearing the image on failure would show.
  image[5] = 0x42;
  EXPECT_FALSE(readAreaBytes(firmware, AreaBlocks{3, 3, 248}, image));
  EXPECT_EQ(image[5], 0x42);

  RecordingFirmware blockTwoOnly;
  // The zeros checked below come from this initializer, as the read copies just 128 bytes.
  AreaImage partial{};
  ASSERT_TRUE(readAreaBytes(blockTwoOnly, AreaBlocks{3, 0, 128}, partial));
  for (int i = kBlock2Size; i < kAreaSize; ++i) EXPECT_EQ(partial[static_cast<size_t>(i)], 0) << i;
}

TEST(WriteAreaBytes, SendsEachByteInItsWord) {
  RecordingFirmware firmware;
  AreaImage image{};
  image[0] = 0x55;
  image[127] = 0xAB;
  image[128] = 0x01;
  image[247] = 0xFF;
  ASSERT_TRUE(writeAreaBytes(firmware, AreaBlocks{3, 3, 248}, image));
  const std::vector<uint32_t>& words = firmware.invocations[0].words;
  ASSERT_EQ(words.size(), 248u);
  // Data sits in the top byte: 0x55 shifted left by 24, offset 0, block 2.
  EXPECT_EQ(words[0], 0x55000002u);
  EXPECT_EQ(words[1], 0x00000102u);
  EXPECT_EQ(words[127], 0xAB007F02u);
  EXPECT_EQ(words[128], 0x01000003u);
  EXPECT_EQ(words[247], 0xFF007703u);

  RecordingFirmware failing;
  failing.result = AccessFailed;
  EXPECT_FALSE(writeAreaBytes(failing, AreaBlocks{3, 3, 248}, image));
}

// The check and the read-back compare as many bytes as the write sends.
TEST(WriteAreaBytes, SendsBlock3OnlyWhenItIsWritable) {
  const struct {
    uint8_t block3;
    size_t bytes;
  } cases[] = {{3, 248}, {2, 128}, {1, 128}, {0, 128}};
  for (const auto& c : cases) {
    // Capacity 0 does not stop the write, which goes by the attributes alone.
    const AreaBlocks blocks{3, c.block3, 0};
    EXPECT_EQ(writtenByteCount(blocks), c.bytes) << int{c.block3};
    RecordingFirmware firmware;
    ASSERT_TRUE(writeAreaBytes(firmware, blocks, AreaImage{}));
    EXPECT_EQ(firmware.invocations[0].words.size(), c.bytes) << int{c.block3};
  }
}

}  // namespace
}  // namespace orvelt
