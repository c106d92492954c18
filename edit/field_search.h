// Where the bytes that matter to the table reader stand: the separator, the quote, CR and
// LF. They are found 64 bytes at a time, so that a table reads at the pace of its fields
// rather than of its bytes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orvelt {

// Vectors: sixteen bytes at a time where the processor has SSE2, else as Words. Words: eight
// bytes at a time in a 64-bit word, as the 32-bit Windows build runs.
enum class ByteSearch { Vectors, Words };

constexpr size_t kSearchBlock = 64;

// Those bytes of a block, one mask each: bit i stands for the block's byte i.
struct BlockBytes {
  uint64_t separators = 0;
  uint64_t quotes = 0;
  uint64_t returns = 0;
  uint64_t lineFeeds = 0;

  uint64_t all() const { return separators | quotes | returns | lineFeeds; }
};

// The block of kSearchBlock bytes at `block`.
BlockBytes findBlockBytes(const char* block, char separator, ByteSearch search);
// Fewer bytes than a block, as a text ends.
BlockBytes findBlockBytes(std::string_view bytes, char separator);

// Those bytes one after another, each block looked at once.
class FieldBytes {
 public:
  FieldBytes(std::string_view text, char separator, ByteSearch search = ByteSearch::Vectors)
      : text_(text), separator_(separator), search_(search) {}

  // The first of those bytes at or after `position`; the text's size when none follows.
  size_t next(size_t position) {
    while (position < text_.size()) {
      const size_t block = position - position % kSearchBlock;
      if (block != block_) load(block);
      const uint64_t ahead = hits_ >> (position - block);
      if (ahead != 0) return position + static_cast<size_t>(std::countr_zero(ahead));
      position = block + kSearchBlock;
    }
    return text_.size();
  }

 private:
  void load(size_t block);

  std::string_view text_;
  char separator_;
  ByteSearch search_;
  size_t block_ = SIZE_MAX;  // where the bytes of `hits_` start
  uint64_t hits_ = 0;        // bit i: byte block_ + i is one of them
};

// How many LFs stand before `position`.
size_t countLineFeeds(std::string_view text, size_t position);

}  // namespace orvelt
