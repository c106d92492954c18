// Where the bytes that matter to the table reader stand: the separator, the quote, CR and
// LF. They are found 64 bytes at a time, so that a table reads at the pace of its fields
// rather than of its bytes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The 32-bit Windows build runs on processors without SSE2 too: it asks the processor once
// and uses SSE2 where it is there (Words otherwise).
#if !defined(__SSE2__) && defined(__i386__) && defined(__GNUC__)
#define ORVELT_SSE2_WHEN_PRESENT 1
#endif

namespace orvelt {

// Vectors: sixteen bytes at a time where the processor has SSE2, else as Words. Words: eight
// bytes at a time in a 64-bit word, as the 32-bit Windows build runs without SSE2.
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

// Fewer bytes than a block, as a text ends.
BlockBytes findBlockBytes(std::string_view bytes, char separator);
// Eight bytes at a time.
BlockBytes findBlockBytesInWords(const char* block, char separator);

#if defined(ORVELT_SSE2_WHEN_PRESENT)
// Sixteen bytes at a time: only where sse2Present().
BlockBytes findBlockBytesInSse2(const char* block, char separator);
bool sse2Present();
#endif

#if defined(__SSE2__)
// Here, not in the .cpp: the reader looks at every block, and a call would cost a third.
inline BlockBytes findBlockBytesInVectors(const char* block, char separator) {
  const __m128i separators = _mm_set1_epi8(separator), quotes = _mm_set1_epi8('"'),
                returns = _mm_set1_epi8('\r'), feeds = _mm_set1_epi8('\n');
  const auto maskOf = [](__m128i bytes, __m128i pattern) -> uint64_t {
    return static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, pattern)));
  };
  BlockBytes found;
  for (size_t at = 0; at < kSearchBlock; at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + at));
    found.separators |= maskOf(bytes, separators) << at;
    found.quotes |= maskOf(bytes, quotes) << at;
    found.returns |= maskOf(bytes, returns) << at;
    found.lineFeeds |= maskOf(bytes, feeds) << at;
  }
  return found;
}
#endif

// The block of kSearchBlock bytes at `block`.
inline BlockBytes findBlockBytes(const char* block, char separator, ByteSearch search) {
#if defined(__SSE2__)
  if (search == ByteSearch::Vectors) return findBlockBytesInVectors(block, separator);
#elif defined(ORVELT_SSE2_WHEN_PRESENT)
  if (search == ByteSearch::Vectors && sse2Present()) return findBlockBytesInSse2(block, separator);
#else
  (void)search;
#endif
  return findBlockBytesInWords(block, separator);
}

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

}  // namespace orvelt
