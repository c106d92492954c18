// The host's files (platform/posix/files.cpp): what other programs must know to share them.
#pragma once

#include <sys/types.h>

namespace orvelt {

// The byte every Orvelt process locks while it appends, past any end of file (off_t is
// signed, so the host's lies below Windows' 0xFFFFFFFFFFFFFFFE).
constexpr off_t kAppendLockOffset = 0x7FFFFFFFFFFFFFFE;

}  // namespace orvelt
