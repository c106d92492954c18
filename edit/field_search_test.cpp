#include "edit/field_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace orvelt {
namespace {

// Bytes that end or open a field, bytes one off from them, bytes with the high bit set
// whose low bits are theirs, and a zero byte: the word search must tell each apart.
constexpr char kAlphabet[] = {'a',    ',',    ';',    '\t',   '"',    '\r',   '\n',
                              '-',    '!',    '<',    '\x0b', '\x0c', '\xac', '\xa2',
                              '\x8a', '\x8d', '\xbb', '\x89', '\0',   ' '};

// Every size up to a vector and past it, and those around the blocks of 64 bytes.
constexpr size_t kSizes[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,   10,  11,  12,  13,  14,  15,
                             16, 17, 31, 32, 33, 63, 64, 65, 79, 127, 128, 129, 150, 191, 192, 193};

// Deterministic texts of lengths around the vectors and blocks, dense and sparse in those
// bytes.
std::string text(uint32_t& seed, size_t size, unsigned density) {
  std::string bytes(size, 'x');
  for (char& c : bytes) {
    seed = seed * 1664525u + 1013904223u;
    if ((seed >> 24) % density == 0) c = kAlphabet[(seed >> 8) % sizeof kAlphabet];
  }
  return bytes;
}

// For each place, where the next of those bytes stands: a byte at a time, from the end.
std::vector<size_t> expectedNext(const std::string& bytes, char separator) {
  std::vector<size_t> next(bytes.size() + 1, bytes.size());
  for (size_t position = bytes.size(); position-- > 0;) {
    const char c = bytes[position];
    const bool ends = c == separator || c == '"' || c == '\r' || c == '\n';
    next[position] = ends ? position : next[position + 1];
  }
  return next;
}

TEST(FieldBytes, FindsEachByteThatEndsOrOpensAField) {
  uint32_t seed = 42;
  for (const ByteSearch search : {ByteSearch::Vectors, ByteSearch::Words}) {
    for (const char separator : {',', ';', '\t'}) {
      for (const size_t size : kSizes) {
        for (const unsigned density : {1u, 4u, 40u}) {
          const std::string bytes = text(seed, size, density);
          const std::vector<size_t> expected = expectedNext(bytes, separator);
          FieldBytes found(bytes, separator, search);
          // Forward, as the reader asks, from every place.
          std::vector<size_t> next(size + 1);
          for (size_t position = 0; position <= size; ++position)
            next[position] = found.next(position);
          ASSERT_EQ(next, expected)
              << "size " << size << ", separator " << static_cast<int>(separator) << ", words "
              << (search == ByteSearch::Words);
        }
      }
    }
  }
}

// Each kind of byte in its own mask, whichever way the block is searched, and a text's last
// bytes as well.
TEST(BlockBytes, KeepsEachKindApart) {
  uint32_t seed = 7;
  for (const char separator : {',', ';', '\t'}) {
    for (const unsigned density : {1u, 3u, 20u}) {
      for (const size_t size : {kSearchBlock, kSearchBlock - 1, size_t{5}}) {
        const std::string bytes = text(seed, size, density);
        BlockBytes expected;
        for (size_t i = 0; i < size; ++i) {
          const uint64_t bit = uint64_t{1} << i;
          if (bytes[i] == separator) expected.separators |= bit;
          if (bytes[i] == '"') expected.quotes |= bit;
          if (bytes[i] == '\r') expected.returns |= bit;
          if (bytes[i] == '\n') expected.lineFeeds |= bit;
        }
        std::vector<BlockBytes> found{findBlockBytes(bytes, separator)};
        if (size == kSearchBlock) {
          found.push_back(findBlockBytes(bytes.data(), separator, ByteSearch::Vectors));
          found.push_back(findBlockBytes(bytes.data(), separator, ByteSearch::Words));
        }
        for (const BlockBytes& f : found) {
          EXPECT_EQ(f.separators, expected.separators);
          EXPECT_EQ(f.quotes, expected.quotes);
          EXPECT_EQ(f.returns, expected.returns);
          EXPECT_EQ(f.lineFeeds, expected.lineFeeds);
        }
      }
    }
  }
}

TEST(FieldBytes, JumpsOverBlocksWithoutThoseBytes) {
  std::string bytes(10 * kSearchBlock, 'x');
  bytes[7 * kSearchBlock + 3] = '\n';
  for (const ByteSearch search : {ByteSearch::Vectors, ByteSearch::Words}) {
    FieldBytes found(bytes, ',', search);
    EXPECT_EQ(found.next(1), 7 * kSearchBlock + 3);
    EXPECT_EQ(found.next(7 * kSearchBlock + 4), bytes.size());
  }
}

}  // namespace
}  // namespace orvelt
