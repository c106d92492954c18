#include "firmware/firmware_method.h"

#include <cstdio>
#include <iterator>

namespace orvelt {
namespace {

std::string hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value));
  return text;
}

// An elevated process that is refused needs its rights looked at, not more of them.
std::string accessDenied(const FirmwareFailure& failure) {
  const std::string at = "access was denied at " + failure.step + " (" + hex(failure.status) + ")";
  switch (failure.elevation) {
    case FirmwareFailure::Elevation::Elevated:
      return at +
             " although this process is elevated: check the security of the root\\wmi namespace "
             "and of the maker's WMI objects";
    case FirmwareFailure::Elevation::NotElevated:
      return at + "; this process is not elevated: Orvelt must run as an administrator";
    case FirmwareFailure::Elevation::Unknown: break;
  }
  return at +
         "; whether this process is elevated is not known: Orvelt must run as an administrator";
}

}  // namespace

const char* methodName(FirmwareMethod method) {
  const auto index = static_cast<size_t>(method);
  return index < std::size(kProviderMethods) ? kProviderMethods[index].methodName
                                             : "an unknown method";
}

FirmwareFailure badReturn(FirmwareMethod method, uint32_t parameter, uint32_t lastReturn) {
  return {FirmwareFailure::Kind::BadReturn,
          std::string(methodName(method)) + " with parameter " + std::to_string(parameter),
          lastReturn,
          {}};
}

std::string describeFailure(const FirmwareFailure& failure) {
  using Kind = FirmwareFailure::Kind;
  const std::string at =
      failure.step.empty() ? "" : " (" + failure.step + ": " + hex(failure.status) + ")";
  switch (failure.kind) {
    case Kind::ClassesMissing:
      return "the maker's firmware WMI classes are missing" + at +
             ": this machine does not offer the user information area";
    case Kind::NoInstance:
      return "the maker's firmware WMI classes have no instance" +
             (failure.step.empty() ? "" : " (" + failure.step + ")") +
             ": this machine does not offer the user information area";
    case Kind::AccessDenied: return accessDenied(failure);
    case Kind::BadReturn:
      return "the firmware answered " + hex(failure.status) + " ten times to " + failure.step;
    case Kind::StepFailed: return failure.step + " failed with " + hex(failure.status);
    case Kind::NoAnswer:
      return "the WMI provider gave no answer to " + failure.step + " within " +
             std::to_string(kAnswerTimeoutSeconds) + " s (" + hex(failure.status) + ")";
    case Kind::GivenUp:
      return "the WMI provider gave no answer to " + failure.step + " within " +
             std::to_string(failure.status) + " s";
    case Kind::None:
    case Kind::AlreadyReported: break;
  }
  return "";
}

}  // namespace orvelt
