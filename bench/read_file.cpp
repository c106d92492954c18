// What the whole program under Wine is measured against: a program that reads a file whole
// into memory of its size, as Orvelt does, and does nothing else with it.
// Usage: orvelt_read_file <file>; prints the bytes read.
#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
  std::FILE* file = argc == 2 ? std::fopen(argv[1], "rb") : nullptr;
  if (file == nullptr || std::fseek(file, 0, SEEK_END) != 0) return 1;
  const long size = std::ftell(file);
  if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) return 1;
  const auto bytes = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(size) + 1);
  const size_t read = std::fread(bytes.get(), 1, static_cast<size_t>(size) + 1, file);
  std::fclose(file);
  std::printf("%zu\n", read);
  return read == static_cast<size_t>(size) ? 0 : 1;
}
