#include "edit/field_search.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvelt {
namespace {

constexpr size_t kBlock = FieldBytes::kBlock;
constexpr char kQuote = '"';
constexpr uint64_t kLowSevenBits = 0x7F7F7F7F7F7F7F7Fu;

bool isFieldByte(char c, char separator) {
  return c == separator || c == kQuote || c == '\r' || c == '\n';
}

// Bit i for byte i of the bytes, for a block that the text ends in.
uint64_t hitsOfBytes(std::string_view bytes, char separator) {
  uint64_t hits = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (isFieldByte(bytes[i], separator)) hits |= uint64_t{1} << i;
  }
  return hits;
}

// 0x80 in each byte of `word` that equals the byte that fills `pattern`, 0 in the others:
// exact in every byte, with no carry from one byte into the next.
uint64_t equalBytes(uint64_t word, uint64_t pattern) {
  const uint64_t x = word ^ pattern;
  return ~(((x & kLowSevenBits) + kLowSevenBits) | x | kLowSevenBits);
}

uint64_t filled(char c) { return 0x0101010101010101u * static_cast<unsigned char>(c); }

uint64_t hitsOfWords(const char* block, char separator) {
  if constexpr (std::endian::native != std::endian::little) {
    return hitsOfBytes(std::string_view(block, kBlock), separator);
  }
  const uint64_t separators = filled(separator), quotes = filled(kQuote), returns = filled('\r'),
                 feeds = filled('\n');
  uint64_t hits = 0;
  for (size_t at = 0; at < kBlock; at += 8) {
    uint64_t word;
    std::memcpy(&word, block + at, sizeof word);
    const uint64_t found = equalBytes(word, separators) | equalBytes(word, quotes) |
                           equalBytes(word, returns) | equalBytes(word, feeds);
    // The high bit of byte i, moved to bit i: the products do not overlap below bit 64.
    hits |= ((found >> 7) * 0x0102040810204080u) >> 56 << at;
  }
  return hits;
}

#if defined(__SSE2__)
uint64_t hitsOfVectors(const char* block, char separator) {
  const __m128i separators = _mm_set1_epi8(separator), quotes = _mm_set1_epi8(kQuote),
                returns = _mm_set1_epi8('\r'), feeds = _mm_set1_epi8('\n');
  uint64_t hits = 0;
  for (size_t at = 0; at < kBlock; at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + at));
    const __m128i found =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, separators), _mm_cmpeq_epi8(bytes, quotes)),
                     _mm_or_si128(_mm_cmpeq_epi8(bytes, returns), _mm_cmpeq_epi8(bytes, feeds)));
    hits |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(found))} << at;
  }
  return hits;
}
#endif

}  // namespace

void FieldBytes::load(size_t block) {
  block_ = block;
  if (text_.size() - block < kBlock) {
    hits_ = hitsOfBytes(text_.substr(block), separator_);
    return;
  }
#if defined(__SSE2__)
  if (search_ == Search::Vectors) {
    hits_ = hitsOfVectors(text_.data() + block, separator_);
    return;
  }
#endif
  hits_ = hitsOfWords(text_.data() + block, separator_);
}

size_t countLineFeeds(std::string_view text, size_t position) {
  const char* at = text.data();
  const char* const end = text.data() + std::min(position, text.size());
  size_t count = 0;
  // memchr is the C library's fastest search, often many bytes at a time.
  while (at != end && (at = static_cast<const char*>(
                           std::memchr(at, '\n', static_cast<size_t>(end - at)))) != nullptr) {
    ++count;
    ++at;
  }
  return count;
}

}  // namespace orvelt
