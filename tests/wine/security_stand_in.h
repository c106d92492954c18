// CoInitializeSecurity as Windows answers it once the process security is set. Wine
// answers S_OK to every call, so the program's branch for RPC_E_TOO_LATE would never run:
// the provider redirects the program's calls that come after it was loaded (the later
// invocations of a run) to a stand-in. With "security=..." in the scenario the stand-in
// logs the call and gives that answer; otherwise it hands the call on to Wine.
#pragma once

namespace orvelt::testprovider {

void installSecurityStandIn();

}  // namespace orvelt::testprovider
