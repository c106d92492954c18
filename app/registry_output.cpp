#include "app/registry_output.h"

#include <algorithm>

#include "app/run.h"
#include "area/catalog.h"
#include "area/code_page.h"
#include "orvelt_version.h"

namespace orvelt {
namespace {

constexpr std::string_view kReadAt = "ReadAt";
constexpr std::string_view kStatus = "Status";
constexpr std::string_view kVersion = "Version";

bool isOrveltValueName(std::string_view name) {
  if (sameValueName(name, kReadAt) || sameValueName(name, kStatus) ||
      sameValueName(name, kVersion)) {
    return true;
  }
  const size_t dot = name.find('.');
  return dot != std::string_view::npos && findGroupIndex(name.substr(0, dot)) != kNotFound;
}

[[noreturn]] void refuse(Run& run, const std::string& why, RunStatus status) {
  run.showError(std::string("Unable to write registry key '") + kRegistryKeyName + "'");
  run.sayReason(why);
  run.end(status);
}

}  // namespace

RegistryRefusal registryRefusal(bool available, std::optional<bool> elevated) {
  if (!available) return RegistryRefusal::NoRegistry;
  if (elevated == false) return RegistryRefusal::NotElevated;
  return RegistryRefusal::None;
}

std::vector<RegistryValue> registryValues(
    const std::optional<std::vector<ExportAssignment>>& fields, int64_t readAt, int status,
    std::string_view version, std::vector<std::string>* clashes) {
  std::vector<RegistryValue> values;
  if (fields) {
    for (const ExportAssignment& field : *fields) {
      std::string name = utf8FromAnsi(field.name);
      const bool clash = std::ranges::any_of(
          values, [&](const RegistryValue& value) { return sameValueName(value.name, name); });
      if (clash) {
        if (clashes != nullptr) clashes->push_back(std::move(name));
        continue;
      }
      values.push_back({std::move(name), utf8FromAnsi(field.value), std::nullopt});
    }
  }
  values.push_back({std::string(kReadAt), isoUtcTime(readAt), std::nullopt});
  values.push_back({std::string(kStatus), "", static_cast<uint32_t>(status)});
  if (fields) values.push_back({std::string(kVersion), std::string(version), std::nullopt});
  return values;
}

std::vector<std::string> registryValuesToRemove(const std::vector<std::string>& held,
                                                const std::vector<RegistryValue>& written) {
  std::vector<std::string> removed;
  for (const std::string& name : held) {
    if (!isOrveltValueName(name)) continue;
    const bool kept = std::ranges::any_of(
        written, [&](const RegistryValue& value) { return sameValueName(value.name, name); });
    if (!kept) removed.push_back(name);
  }
  return removed;
}

void armRegistryOutput(Run& run) {
  Registry* registry = run.platform.registry;
  const std::string unavailable =
      registry == nullptr ? "this machine has no registry" : registry->unavailable();
  switch (registryRefusal(unavailable.empty(),
                          registry != nullptr ? registry->elevated() : std::nullopt)) {
    case RegistryRefusal::None: break;
    case RegistryRefusal::NoRegistry: refuse(run, unavailable, RunStatus::OutputFile);
    case RegistryRefusal::NotElevated:
      refuse(run,
             "this process is not elevated: writing the key in HKEY_LOCAL_MACHINE needs a run "
             "as an administrator",
             RunStatus::AccessDenied);
  }
  run.publishesRegistry = true;
}

RunStatus publishRegistry(Run& run, RunStatus status) {
  Registry& registry = *run.platform.registry;
  const int64_t readAt = run.readAt ? *run.readAt : run.platform.clock.secondsSince1970();
  std::vector<std::string> clashes;
  const std::vector<RegistryValue> values = registryValues(
      run.registryFields, readAt, static_cast<int>(status), kOrveltVersion, &clashes);
  try {
    for (const std::string& name : clashes) {
      const std::string line = "orvelt: warning: " + name +
                               " is not written to the registry: registry value names ignore "
                               "case, and an earlier field has this name";
      run.log.event("warning", line);
      if (run.onConsole) run.platform.standardError << line << "\n" << std::flush;
    }
    std::vector<std::string> held;
    std::string why;
    RegistryStep step = registry.open(held, why);
    std::vector<std::string> removed;
    if (step == RegistryStep::Done) {
      removed = registryValuesToRemove(held, values);
      step = registry.write(values, removed, why);
    }
    if (step == RegistryStep::Done) {
      run.log.event("registry", std::to_string(values.size()) + " values written, " +
                                    std::to_string(removed.size()) + " removed");
      return status;
    }
    refuse(run, why,
           step == RegistryStep::AccessDenied ? RunStatus::AccessDenied : RunStatus::OutputFile);
  } catch (const RunEnded& ended) {
    return ended.status;
  }
  return status;
}

}  // namespace orvelt
