// Windows only: the facts the owner rules (platform/write_rules.h) ask of the folders above
// a file Orvelt writes, and the final path of an open file to confirm where it landed.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "platform/write_rules.h"

namespace orvelt {

// The folders above the full path `fullPath` (not prefixed): elevation, the volume's kind
// and its FILE_PERSISTENT_ACLS, then, where the rules apply, each level's owner and whether
// it is a name surrogate, and the folder as reached.
WriteFacts gatherWriteFacts(const std::wstring& fullPath);

// The kind of disk a full path (of any length) is on.
DriveKind driveKindOf(const std::wstring& fullPath);

// GetFinalPathNameByHandleW's normalized DOS path of the open file or folder, in UTF-8.
std::optional<std::string> finalPathOf(HANDLE file);

}  // namespace orvelt
