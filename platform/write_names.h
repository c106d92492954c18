// The names a file Orvelt makes is written under, and what a write does when another program
// holds the file for a moment: pure decisions over the facts a platform gathers.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvelt {

// Why a step on an existing name failed, as far as trying it again goes. On Windows an
// antivirus or an indexer that holds a file for a moment makes an open or a rename fail
// with a sharing violation (Held) or, for a rename over a file open elsewhere, access
// denied (Denied); on the host a file or folder in use by the system (EBUSY, ETXTBSY) is
// Held. Anything else is a failure that waiting does not mend.
enum class FileFault : uint8_t { Other, Denied, Held };

// How long a held file is tried again, and the pause between the tries.
constexpr std::chrono::seconds kHeldFileWait{2};
constexpr std::chrono::milliseconds kHeldFilePause{50};

// A failed open or rename is tried again while it may be another program's hold and the
// wait has not run out.
bool triesAgain(FileFault fault, std::chrono::steady_clock::duration waited);

// The reason of a step that still failed when the wait ran out: "another program holds
// '<shown>' open", the system's text after it. `replacing`: the file was to be replaced
// (an export, a backup), not appended to (a log).
std::string heldOpenReason(FileFault fault, std::string_view shown, std::string_view why,
                           bool replacing);

// The fresh file a whole file is written to before it takes its name, in the same folder:
// ".orvelt-<8 hex>.tmp", short whatever the length of the destination's own name (a
// 255-character last component is as long as a name may be).
std::string freshFileLeaf(uint32_t draw);

// The fresh file's name as messages show it, beside the destination's.
std::string freshFileShown(std::string_view destinationShown, std::string_view leaf, bool windows);

// Windows: whether the paths one step opens need the \\?\ form, decided on the longest of
// them (a fresh file's name may be longer than its destination's).
bool needsLongForm(size_t longestPath);

// Windows: whether the last component of a full path is longer than any file system Windows
// writes to (NTFS, FAT, exFAT, ReFS, UDF) lets a name be: 255 UTF-16 units. Such a name is
// refused before anything is made (Wine would say only that the file is not found).
constexpr size_t kLongestComponent = 255;
bool lastComponentTooLong(std::wstring_view fullPath);

// Windows: a full path under \\.\ that names a device (CON, NUL, COM1, a pipe, a raw
// volume). \\.\ followed by a drive's or a volume's path (\\.\C:\..., \\.\Volume{...}\...,
// \\.\UNC\server\share\...) names a file like any other.
bool isWindowsDevicePath(std::string_view fullPath);

// The host: a name that reaches one of the process's own descriptors, which is written in
// place whatever it is (it cannot be renamed): /dev/stdin, /dev/stdout, /dev/stderr, or a
// name in /dev/fd or /proc/self/fd. `finalFolder` is the name's folder with its links
// followed (realpath), `ownProcess` the process's own folder of /proc (/proc/<pid>).
bool isDescriptorName(std::string_view finalFolder, std::string_view leaf,
                      std::string_view ownProcess);

}  // namespace orvelt
