// -output-registry: this machine's fields in the registry key that a fleet's inventory
// reads (platform/registry.h), the decisions pure, the steps through Platform::registry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"
#include "present/export.h"

namespace orvelt {

struct Run;
enum class RunStatus : int;

// Why the key cannot be written, decided before the probe: a machine without a registry
// (the host without its stand-in) or a process that is not elevated. One whose elevation
// cannot be told tries, and the write says what it met.
enum class RegistryRefusal : uint8_t { None, NoRegistry, NotElevated };
RegistryRefusal registryRefusal(bool available, std::optional<bool> elevated);

// The values of one publication, in the order written: a string per export line (names
// and texts from the ANSI code page to UTF-8), then ReadAt, Status and Version; without
// `fields` (the area was not read) ReadAt and Status alone. A line whose name matches an
// earlier one in any case (USERDEVICE.Room, USERDEVICE.room) cannot be a value of its own:
// it is left out and named in `clashes`.
std::vector<RegistryValue> registryValues(
    const std::optional<std::vector<ExportAssignment>>& fields, int64_t readAt, int status,
    std::string_view version, std::vector<std::string>* clashes = nullptr);

// The names to remove once the values are written: those Orvelt writes (a group's
// "GROUP.", ReadAt, Status, Version, in any case) that the publication does not hold. A
// value someone else put in the key stays.
std::vector<std::string> registryValuesToRemove(const std::vector<std::string>& held,
                                                const std::vector<RegistryValue>& written);

// Before the probe: the run ends (status 8 without a registry, 3 when not elevated) unless
// the key may be written; then the run publishes at its end.
void armRegistryOutput(Run& run);

// At the run's end: the key written with the run's outcome, and the fields when the area
// was read. Returns the outcome, which a failed write changes (3 when access was denied,
// else 8).
RunStatus publishRegistry(Run& run, RunStatus status);

}  // namespace orvelt
