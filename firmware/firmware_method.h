// The firmware method operation: the one seam between Orvelt and the maker's firmware.
// Every probe, read and write is one invocation; the method runs once per word and its
// return value replaces the word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvelt {

enum class FirmwareMethod : uint32_t {
  ReadByte = 0,
  GetBlockAttribute = 1,
  WriteByte = 2,
};

using AccessResult = uint32_t;
constexpr AccessResult AccessOk = 0;
constexpr AccessResult AccessFailed = 0x80000000u;
constexpr AccessResult AccessBadReturn = 0x80000001u;
constexpr AccessResult AccessClassMissing = 0x80000002u;
constexpr AccessResult AccessNoMemory = 0x80000003u;

// A return value at or above this means the call did not succeed and may be repeated.
constexpr uint32_t kFirstFailedReturn = 256;
constexpr int kCallAttempts = 10;
// How long an invocation waits for the provider to hand over an instance: a provider that
// does not answer ends the run instead of hanging it.
constexpr int kAnswerTimeoutSeconds = 60;

// Why the last invocation failed, for the administrator; the result codes stay as they are.
struct FirmwareFailure {
  enum class Kind : uint8_t {
    None,
    ClassesMissing,   // the maker's classes are not on this machine
    NoInstance,       // they are, without an instance
    AccessDenied,     // the provider refused this process
    BadReturn,        // a call answered 256 or more ten times
    StepFailed,       // another step of the access failed
    NoAnswer,         // the provider did not answer a step within kAnswerTimeoutSeconds
    GivenUp,          // a step did not return within the run's wait: status is its seconds
    AlreadyReported,  // the platform said why itself
  };
  enum class Elevation : uint8_t { Unknown, Elevated, NotElevated };

  Kind kind = Kind::None;
  std::string step;     // e.g. "ConnectServer", or the method and parameter of a bad return
  uint32_t status = 0;  // the step's status, or the last value a bad return gave
  Elevation elevation = Elevation::Unknown;  // of this process, for an access denial
};

// "the maker's firmware classes are missing ...": one sentence, without "orvelt: ".
std::string describeFailure(const FirmwareFailure& failure);

// The names of the WMI statuses that mean access was denied.
constexpr uint32_t kWbemAccessDenied = 0x80041003u;
constexpr uint32_t kAccessDenied = 0x80070005u;  // E_ACCESSDENIED
constexpr uint32_t kWbemInvalidClass = 0x80041010u;

class Firmware {
 public:
  virtual ~Firmware() = default;
  // AccessOk only when every word was replaced by a return value below 256.
  virtual AccessResult invokeFirmwareMethod(FirmwareMethod method, uint32_t* words,
                                            size_t count) = 0;
  // Why the last invocation that failed did so; Kind::None when none failed.
  virtual FirmwareFailure lastFailure() const { return {}; }
  // What the run should be warned of after the last invocation, which succeeded; or empty.
  virtual std::string lastWarning() const { return {}; }
  // The method calls made so far, every attempt of a word counted: what the firmware was
  // asked, not what the words were.
  virtual uint64_t methodCalls() const = 0;
};

// How the maker's provider names a method: its WMI class, and the method in that class.
struct ProviderMethod {
  const char* className;
  const char* methodName;
};

// Indexed by FirmwareMethod.
constexpr ProviderMethod kProviderMethods[] = {
    {"Tesmar_AssetIdByteRead", "AssetIdByteRead"},
    {"Tesmar_AssetIdByteRead", "AssetIdBlockAttrGet"},
    {"Tesmar_AssetIdByteWrite", "AssetIdByteWrite"},
};

// The provider's name of a method, e.g. "AssetIdByteRead".
const char* methodName(FirmwareMethod method);

// A call that answered kFirstFailedReturn or more at every one of its attempts.
FirmwareFailure badReturn(FirmwareMethod method, uint32_t parameter, uint32_t lastReturn);

}  // namespace orvelt
