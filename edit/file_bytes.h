// A whole file's bytes, held once: storage of the file's size, not cleared before the read
// fills it, and moved (never copied) to whoever keeps them, such as a fleet table.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string_view>

namespace orvelt {

class FileBytes {
 public:
  FileBytes() = default;
  // Room for `size` bytes, whatever they hold until written.
  explicit FileBytes(size_t size)
      : data_(std::make_unique_for_overwrite<char[]>(size)), size_(size) {}

  char* data() { return data_.get(); }
  size_t size() const { return size_; }
  std::string_view view() const { return {data_.get(), size_}; }
  // Keeps the first `size` bytes.
  void shrink(size_t size) { size_ = std::min(size, size_); }
  // These bytes, then `more`: for a file that grew while it was read, or had no size.
  void append(std::string_view more) {
    if (more.empty()) return;
    FileBytes all(size_ + more.size());
    std::copy_n(data_.get(), size_, all.data());
    std::copy(more.begin(), more.end(), all.data() + size_);
    *this = std::move(all);
  }

 private:
  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
};

}  // namespace orvelt
