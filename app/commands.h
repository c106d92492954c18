// The commands' handlers, each in its own file, and what the writing commands share.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "area/catalog.h"
#include "edit/assignment.h"

namespace orvelt {

void runGet(Run& run, const Arguments& arguments, size_t first);
void runSet(Run& run, const Arguments& arguments, size_t first);
void runSetFromFile(Run& run, const Arguments& arguments, size_t first);
void runInitialize(Run& run, const Arguments& arguments, size_t first);
void runRestore(Run& run, const Arguments& arguments, size_t first);
void runSetFromTable(Run& run, const Arguments& arguments, size_t first);
void runVersion(Run& run, const Arguments& arguments, size_t first);
void runValidate(Run& run, const Arguments& arguments, size_t first);
void runMergeTables(Run& run, const Arguments& arguments, size_t first);

// The parts of the set commands that a table's row goes through too: one assignment with
// its capacity check, and the end of the command (confirm, write).
void applyAssignment(Run& run, std::string_view text, const AssignmentPlace& place);
// `refusal`: why the assignment was refused before it was made (a table's cell), or empty.
void applyAssignment(Run& run, const Assignment& assignment, const AssignmentPlace& place,
                     const std::string& refusal = {});
[[noreturn]] void confirmAndWrite(Run& run);

// A command that takes a file, given none: "'<command>' needs a file name after it", then
// the usage text.
void needFileName(Run& run, const Arguments& arguments, size_t first);

// Who this machine is, as a table's key names it: its serial number, or its computer names
// (the NetBIOS name first). The run ends (status 4) when they cannot be read.
std::string serialNumberOf(Run& run);
std::vector<std::string> computerNamesOf(Run& run);

// When the contents to write do not fit the blocks this machine can write.
constexpr const char* kAreaTooSmall =
    "User information area is too small to contain the requested information.";

// The name of a backup that -backup <folder> writes: "<computer name>-<YYYYMMDD-HHMMSS>.bak"
// in UTC, the n-th of one second "-<n>" before ".bak". A character that no Windows file name
// holds becomes "_".
std::string backupLeaf(std::string_view computerName, int64_t seconds, int number);

// The text of the write confirmation, for the catalog as it will be written.
std::string confirmationText(const Catalog& catalog);

}  // namespace orvelt
