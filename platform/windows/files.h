// Windows' files (platform/windows/files.cpp): what other programs must know to share them.
#pragma once

#include <cstdint>

namespace orvelt {

// The byte every Orvelt process locks while it appends, past any end of file.
constexpr uint64_t kAppendLockOffset = 0xFFFFFFFFFFFFFFFEu;

}  // namespace orvelt
