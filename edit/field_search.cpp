#include "edit/field_search.h"

#include <algorithm>
#include <cstring>

#if defined(ORVELT_SSE2_WHEN_PRESENT)
#include <emmintrin.h>
#endif

namespace orvelt {
namespace {

constexpr char kQuote = '"';
constexpr uint64_t kLowSevenBits = 0x7F7F7F7F7F7F7F7Fu;

// 0x80 in each byte of `word` that equals the byte that fills `pattern`, 0 in the others:
// exact in every byte, with no carry from one byte into the next.
uint64_t equalBytes(uint64_t word, uint64_t pattern) {
  const uint64_t x = word ^ pattern;
  return ~(((x & kLowSevenBits) + kLowSevenBits) | x | kLowSevenBits);
}

uint64_t filled(char c) { return 0x0101010101010101u * static_cast<unsigned char>(c); }

// The high bit of byte i, moved to bit i: the partial products do not overlap below bit 64.
uint64_t highBits(uint64_t bytes) { return ((bytes >> 7) * 0x0102040810204080u) >> 56; }

}  // namespace

BlockBytes findBlockBytesInWords(const char* block, char separator) {
  if constexpr (std::endian::native != std::endian::little) {
    return findBlockBytes(std::string_view(block, kSearchBlock), separator);
  }
  const uint64_t separators = filled(separator), quotes = filled(kQuote), returns = filled('\r'),
                 feeds = filled('\n');
  BlockBytes found;
  for (size_t at = 0; at < kSearchBlock; at += 8) {
    uint64_t word;
    std::memcpy(&word, block + at, sizeof word);
    found.separators |= highBits(equalBytes(word, separators)) << at;
    found.quotes |= highBits(equalBytes(word, quotes)) << at;
    found.returns |= highBits(equalBytes(word, returns)) << at;
    found.lineFeeds |= highBits(equalBytes(word, feeds)) << at;
  }
  return found;
}

#if defined(ORVELT_SSE2_WHEN_PRESENT)
// As findBlockBytesInVectors, compiled for SSE2 alone.
__attribute__((target("sse2"))) BlockBytes findBlockBytesInSse2(const char* block, char separator) {
  const __m128i separators = _mm_set1_epi8(separator), quotes = _mm_set1_epi8(kQuote),
                returns = _mm_set1_epi8('\r'), feeds = _mm_set1_epi8('\n');
  const auto maskOf = [](__m128i bytes, __m128i pattern) __attribute__((target("sse2"))) {
    return uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, pattern)))};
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

bool sse2Present() {
  static const bool present = __builtin_cpu_supports("sse2");
  return present;
}
#endif

BlockBytes findBlockBytes(std::string_view bytes, char separator) {
  BlockBytes found;
  for (size_t i = 0; i < std::min(bytes.size(), kSearchBlock); ++i) {
    const uint64_t bit = uint64_t{1} << i;
    const char c = bytes[i];
    if (c == separator) found.separators |= bit;
    if (c == kQuote) found.quotes |= bit;
    if (c == '\r') found.returns |= bit;
    if (c == '\n') found.lineFeeds |= bit;
  }
  return found;
}

void FieldBytes::load(size_t block) {
  block_ = block;
  const bool whole = text_.size() - block >= kSearchBlock;
  hits_ = (whole ? findBlockBytes(text_.data() + block, separator_, search_)
                 : findBlockBytes(text_.substr(block), separator_))
              .all();
}

}  // namespace orvelt
