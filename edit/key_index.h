// The key index of a fleet table: a hash of each row's key, case-blind, in 256 runs by the
// top byte of the hash (in one, while the keys are few), each run sorted by hash once the
// rows are read. A run is small enough to be sorted in the processor's cache, and the keys
// are never sorted as a whole.
// The hashing is here, not in a .cpp: the reader hashes every row's key.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "area/code_page.h"

namespace orvelt {

inline char upperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// ASCII letters in any case.
bool equalCaseBlind(std::string_view a, std::string_view b);

// The eight bytes of `text` from `at` (zeros past its end), a-z as A-Z: each byte below
// 0x80 is tested as 'a' <= b <= 'z' by adding to it, with no carry into the next byte.
// `readable` bytes from text.data() on may be read (text.size() or more): a text's last
// word is then loaded whole, its bytes past the text cleared, where a byte order allows.
inline uint64_t upperWord(std::string_view text, size_t at, size_t readable) {
  uint64_t word = 0;
  const size_t left = text.size() - at;
  if (left >= sizeof word) {
    std::memcpy(&word, text.data() + at, sizeof word);
  } else if (std::endian::native == std::endian::little && readable - at >= sizeof word) {
    std::memcpy(&word, text.data() + at, sizeof word);
    word &= (uint64_t{1} << (8 * left)) - 1;
  } else {
    for (size_t i = at; i < text.size(); ++i) {
      word |= uint64_t{static_cast<unsigned char>(text[i])} << (8 * (i - at));
    }
  }
  const uint64_t low = word & 0x7F7F7F7F7F7F7F7Fu;
  const uint64_t lower =
      (low + 0x1F1F1F1F1F1F1F1Fu) & ~(low + 0x0505050505050505u) & ~word & 0x8080808080808080u;
  return word ^ (lower >> 2);
}

// Over the upper-cased bytes, eight at a time, then mixed so that the bits depend on every
// byte: serial numbers often differ only in their last digits.
// `highBits`, when given, gets the bits 0x80 of the text's bytes, ORed together.
inline uint32_t hashCaseBlind(std::string_view text, size_t readable,
                              uint64_t* highBits = nullptr) {
  uint64_t hash = 0x9E3779B97F4A7C15u ^ text.size();
  uint64_t high = 0;
  for (size_t at = 0; at < text.size(); at += 8) {
    const uint64_t word = upperWord(text, at, readable);
    high |= word;
    hash = (hash ^ word) * 0xFF51AFD7ED558CCDu;
    hash ^= hash >> 32;
  }
  if (highBits != nullptr) *highBits = high & 0x8080808080808080u;
  hash ^= hash >> 33;
  hash *= 0xC4CEB9FE1A85EC53u;
  return static_cast<uint32_t>(hash ^ (hash >> 33));
}

inline uint32_t hashCaseBlind(std::string_view text) { return hashCaseBlind(text, text.size()); }

// The hash of a key as the table keeps it; `readable` as for upperWord. A key with a byte
// above 0x7F is hashed in its folded Unicode form.
inline uint32_t keyHash(std::string_view key, size_t readable) {
  uint64_t highBits = 0;
  const uint32_t hash = hashCaseBlind(key, readable, &highBits);
  return highBits == 0 ? hash : hashCaseBlind(foldKeyCase(key));
}

// Keys match case-blind: as Unicode (Latin, Greek and Cyrillic letters), as ASCII when both
// are ASCII.
bool sameKey(std::string_view a, std::string_view b);

class KeyIndex {
 public:
  struct RowKey {
    uint32_t hash;
    uint32_t row;  // the rows count from 0 in file order, blank rows not counted
  };

  void add(uint32_t hash, uint32_t row) {
    if (runs_.size() != kRuns && keys_ == kFewKeys) spread();
    if (runs_.empty()) runs_.resize(1);
    runs_[runs_.size() == 1 ? 0 : hash >> 24].push_back({hash, row});
    ++keys_;
  }
  // Room for this many rows in all.
  void reserve(size_t rows) {
    if (rows > kFewKeys && runs_.size() != kRuns) spread();
    for (std::vector<RowKey>& keys : runs_) keys.reserve(rows / runs_.size() + 64);
  }
  // Once every row is added.
  void sort();
  // The rows whose keys have this hash, after sort().
  std::span<const RowKey> rowsWithHash(uint32_t hash) const;
  // The first row, in file order, whose key an earlier row has (keyOf gives a row's key);
  // false when there is none.
  bool findRepeated(const std::function<std::string_view(uint32_t row)>& keyOf, uint32_t& row,
                    uint32_t& earlier) const;

 private:
  // Up to kFewKeys keys stand in one run, sorted by the whole hash, and a table of them holds
  // no room for 256: a fleet's folder holds a one-row file for each machine.
  static constexpr size_t kRuns = 256;
  static constexpr size_t kFewKeys = 64;
  void spread();
  std::vector<std::vector<RowKey>> runs_;
  size_t keys_ = 0;
};

}  // namespace orvelt
