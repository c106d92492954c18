// The machine image file of the stand-ins: the simulated machine's state file, read and
// replaced whole, and the tests' own machine files. The product writes its backups through
// Files (platform/files.h); this follows a link to the file it names, as the state file's
// rules say.
#pragma once

#include <string>

#include "firmware/machine_state.h"

namespace orvelt {

// Reads a machine image file. On anything but Read, `problem` says what is wrong: the
// file cannot be read (also when it does not exist, or is a folder), or its bytes are not
// a machine image.
enum class MachineFileRead { Read, Unreadable, NotAnImage };
MachineFileRead readMachineFile(const std::string& path, MachineState& state, std::string& problem);

// Whether the bytes reach the disk before the rename makes them the file. A backup must
// outlive a power cut; the simulated machine's state file, rewritten at every call that
// stores a byte, and the tests' own files need not.
enum class Durability { Synced, Unsynced };

// Replaces the file atomically: a complete temporary file beside it, then a rename, so a
// crash never leaves half a file. A symbolic link is written through (the file it names is
// replaced), and an existing file keeps its permissions.
bool writeMachineFile(const std::string& path, const MachineState& state, std::string& problem,
                      Durability durability = Durability::Synced);

}  // namespace orvelt
