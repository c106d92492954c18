#include "security_stand_in.h"

#include <objbase.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "import_patch.h"
#include "provider_script.h"

namespace orvelt::testprovider {
namespace {

std::string given(const void* pointer) { return pointer == nullptr ? "-" : "given"; }

std::string hex(HRESULT status) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(status));
  return text;
}

HRESULT WINAPI securityStandIn(PSECURITY_DESCRIPTOR descriptor, LONG serviceCount,
                               SOLE_AUTHENTICATION_SERVICE* services, void* reserved1, DWORD level,
                               DWORD impersonation, void* authenticationList, DWORD capabilities,
                               void* reserved3) {
  Scenario scenario;
  // A scenario that does not parse passes the call through as well, since no answer can be taken
  // from it.
  if (!parseScenario(environmentText("ORVELT_TEST_SCENARIO"), scenario) ||
      scenario.securityAnswer.empty()) {
    // This DLL's own import of the function is not redirected.
    return CoInitializeSecurity(descriptor, serviceCount, services, reserved1, level, impersonation,
                                authenticationList, capabilities, reserved3);
  }
  // parseScenario admits "too-late" and "denied" alone, so what is not the first is the second.
  const HRESULT answer = scenario.securityAnswer == "too-late" ? RPC_E_TOO_LATE : E_ACCESSDENIED;
  logLine("security descriptor=" + given(descriptor) + " services=" + std::to_string(serviceCount) +
          " list=" + given(services) + " level=" + std::to_string(level) + " impersonation=" +
          std::to_string(impersonation) + " identities=" + given(authenticationList) +
          " capabilities=" + std::to_string(capabilities) + " answer=" + hex(answer));
  return answer;
}

}  // namespace

void installSecurityStandIn() {
  patchImport("ole32.dll", "CoInitializeSecurity", reinterpret_cast<ULONG_PTR>(&securityStandIn));
}

}  // namespace orvelt::testprovider
