#include "edit/key_index.h"

#include <utility>

namespace orvelt {
namespace {

// A key with a byte above 0x7F is compared in its folded Unicode form; most keys are ASCII,
// and are compared as they stand.
bool isAscii(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) { return (c & 0x80) != 0; });
}

// Orders a run of keys, whose hashes share their top byte, by hash (rows of one hash in no
// particular order): by the other three bytes, a byte at a time, or as a comparison sort
// when they are few. `spare` holds as many keys as the run.
template <typename Key>
void sortByHash(std::vector<Key>& keys, std::vector<Key>& spare, size_t fewKeys) {
  if (keys.size() <= fewKeys) {
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.hash < b.hash; });
    return;
  }
  Key* from = keys.data();
  Key* to = spare.data();
  for (unsigned shift = 0; shift < 24; shift += 8) {
    std::array<size_t, 256> starts{};
    for (size_t i = 0; i < keys.size(); ++i) ++starts[(from[i].hash >> shift) & 0xFF];
    size_t start = 0;
    for (size_t& n : starts) start += std::exchange(n, start);
    for (size_t i = 0; i < keys.size(); ++i) to[starts[(from[i].hash >> shift) & 0xFF]++] = from[i];
    std::swap(from, to);
  }
  std::copy_n(from, keys.size(), keys.data());  // three passes end in the spare
}

}  // namespace

bool equalCaseBlind(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return upperAscii(x) == upperAscii(y);
         });
}

bool sameKey(std::string_view a, std::string_view b) {
  if (isAscii(a) && isAscii(b)) return equalCaseBlind(a, b);
  return foldKeyCase(a) == foldKeyCase(b);
}

void KeyIndex::sort() {
  if (keys_ < 2) return;
  size_t longest = 0;
  for (const std::vector<RowKey>& keys : runs_) longest = std::max(longest, keys.size());
  std::vector<RowKey> spare(longest);
  for (std::vector<RowKey>& keys : runs_) sortByHash(keys, spare, kFewKeys);
}

void KeyIndex::spread() {
  const std::vector<RowKey> few = runs_.empty() ? std::vector<RowKey>() : std::move(runs_[0]);
  runs_.assign(kRuns, {});
  for (const RowKey& key : few) runs_[key.hash >> 24].push_back(key);
}

std::span<const KeyIndex::RowKey> KeyIndex::rowsWithHash(uint32_t hash) const {
  if (runs_.empty()) return {};
  const std::vector<RowKey>& keys = runs_[runs_.size() == 1 ? 0 : hash >> 24];
  const auto first = std::lower_bound(keys.begin(), keys.end(), hash,
                                      [](const RowKey& k, uint32_t h) { return k.hash < h; });
  auto last = first;
  while (last != keys.end() && last->hash == hash) ++last;
  return {first, last};
}

bool KeyIndex::findRepeated(const std::function<std::string_view(uint32_t row)>& keyOf,
                            uint32_t& row, uint32_t& earlier) const {
  if (keys_ < 2) return false;
  bool found = false;
  std::vector<uint32_t> rows;      // of one hash, in file order
  std::vector<uint32_t> distinct;  // the first row of each key among them
  for (const std::vector<RowKey>& keys : runs_) {
    for (size_t first = 0, end = 0; first < keys.size(); first = end) {
      end = first + 1;
      while (end < keys.size() && keys[end].hash == keys[first].hash) ++end;
      if (end - first == 1) continue;  // a hash of one row: its key stands once
      rows.clear();
      for (size_t i = first; i < end; ++i) rows.push_back(keys[i].row);
      std::sort(rows.begin(), rows.end());
      distinct.clear();
      for (const uint32_t candidate : rows) {
        if (found && candidate >= row) break;
        const std::string_view key = keyOf(candidate);
        const auto same = std::find_if(distinct.begin(), distinct.end(),
                                       [&](uint32_t other) { return sameKey(keyOf(other), key); });
        if (same == distinct.end()) {
          distinct.push_back(candidate);
          continue;
        }
        found = true;
        row = candidate;
        earlier = *same;
        break;
      }
    }
  }
  return found;
}

}  // namespace orvelt
