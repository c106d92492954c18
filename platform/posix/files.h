// The host's files (platform/posix/files.cpp): what other programs must know to share them.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/write_rules.h"

namespace orvelt {

// The byte every Orvelt process locks while it appends, past any end of file (off_t is
// signed, so the host's lies below Windows' 0xFFFFFFFFFFFFFFFE).
constexpr off_t kAppendLockOffset = 0x7FFFFFFFFFFFFFFE;

// The owner facts of the folders above `path` as an account of uid `running` sees them, the
// host's stand-in for Windows' owners: uid 0 is SYSTEM and the Administrators, `running` the
// running account, any other uid someone else's; a symbolic link (lstat) is the reparse
// point; "elevated" is a `running` of 0. Every level is told, elevated or not.
WriteFacts hostWriteFacts(const std::string& path, uid_t running);

}  // namespace orvelt
