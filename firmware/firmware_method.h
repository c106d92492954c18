// The firmware method operation: the one seam between Orvelt and the maker's firmware.
// Every probe, read and write is one invocation; the method runs once per word and its
// return value replaces the word.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvelt {

enum class FirmwareMethod : uint32_t {
  ReadByte = 0,
  GetBlockAttribute = 1,
  WriteByte = 2,
};

using AccessResult = uint32_t;
constexpr AccessResult AccessOk = 0;
constexpr AccessResult AccessFailed = 0x80000000u;
constexpr AccessResult AccessBadReturn = 0x80000001u;
constexpr AccessResult AccessClassMissing = 0x80000002u;
constexpr AccessResult AccessNoMemory = 0x80000003u;

// A return value at or above this means the call did not succeed and may be repeated.
constexpr uint32_t kFirstFailedReturn = 256;
constexpr int kCallAttempts = 10;

class Firmware {
 public:
  virtual ~Firmware() = default;
  // AccessOk only when every word was replaced by a return value below 256.
  virtual AccessResult invokeFirmwareMethod(FirmwareMethod method, uint32_t* words,
                                            size_t count) = 0;
};

}  // namespace orvelt
