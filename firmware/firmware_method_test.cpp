#include "firmware/firmware_method.h"

#include <gtest/gtest.h>

namespace orvelt {
namespace {

using Kind = FirmwareFailure::Kind;
using Elevation = FirmwareFailure::Elevation;

struct DescriptionCase {
  FirmwareFailure failure;
  const char* text;
};

// What the administrator reads after "orvelt: " for each way an invocation can fail.
TEST(DescribeFailure, SaysWhatFailedAndWhatToDo) {
  // clang-format off
  const DescriptionCase cases[] = {
      {{Kind::ClassesMissing, "Next", kWbemInvalidClass, {}},
       "the maker's firmware WMI classes are missing (Next: 0x80041010): this machine does not "
       "offer the user information area"},
      {{Kind::ClassesMissing, "", 0, {}},
       "the maker's firmware WMI classes are missing: this machine does not offer the user "
       "information area"},
      {{Kind::NoInstance, "the enumeration of ExecQuery ended", 0, {}},
       "the maker's firmware WMI classes have no instance (the enumeration of ExecQuery ended): "
       "this machine does not offer the user information area"},
      {{Kind::AccessDenied, "ConnectServer", kWbemAccessDenied, Elevation::NotElevated},
       "access was denied at ConnectServer (0x80041003); this process is not elevated: Orvelt "
       "must run as an administrator"},
      {{Kind::AccessDenied, "ExecMethod AssetIdByteWrite", kWbemAccessDenied, Elevation::Elevated},
       "access was denied at ExecMethod AssetIdByteWrite (0x80041003) although this process is "
       "elevated: check the security of the root\\wmi namespace and of the maker's WMI objects"},
      {{Kind::AccessDenied, "ExecQuery", kAccessDenied, Elevation::Unknown},
       "access was denied at ExecQuery (0x80070005); whether this process is elevated is not "
       "known: Orvelt must run as an administrator"},
      {badReturn(FirmwareMethod::WriteByte, 1426063362, 0xFFFFFFFF),
       "the firmware answered 0xFFFFFFFF ten times to AssetIdByteWrite with parameter 1426063362"},
      {{Kind::StepFailed, "ExecMethod AssetIdByteRead", 0x80041001u, {}},
       "ExecMethod AssetIdByteRead failed with 0x80041001"},
      {{Kind::NoAnswer, "Next", 0x00040004u, {}},
       "the WMI provider gave no answer to Next within 60 s (0x00040004)"},
      {{Kind::None, "", 0, {}}, ""},
      {{Kind::AlreadyReported, "", 0, {}}, ""},
  };
  // clang-format on
  for (const DescriptionCase& c : cases) {
    EXPECT_EQ(describeFailure(c.failure), c.text);
  }
}

}  // namespace
}  // namespace orvelt
