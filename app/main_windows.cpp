// The product, orvelt.exe: Orvelt against the maker's WMI provider, with MessageBoxA.
#include <windows.h>

#include <iostream>

#include "app/run.h"
#include "app/windows_message_box.h"
#include "firmware/wmi_client.h"

namespace {

// A box on a window station nobody sees (a service's, session 0's) waits forever. When the
// flags cannot be read, boxes are shown as they always were.
bool windowStationVisible() {
  HWINSTA station = GetProcessWindowStation();
  USEROBJECTFLAGS flags{};
  DWORD needed = 0;
  if (station == nullptr ||
      !GetUserObjectInformationA(station, UOI_FLAGS, &flags, sizeof flags, &needed)) {
    return true;
  }
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

}  // namespace

int main(int argc, char** argv) {
  orvelt::WmiFirmware firmware;
  orvelt::WindowsMessageBoxes boxes;
  orvelt::WmiIdentity identity;
  orvelt::Platform platform{firmware, boxes, identity, std::cout, std::cerr, std::cin,
                            windowStationVisible()};
  const orvelt::Arguments arguments(argv, argv + argc);
  return orvelt::runOrvelt(arguments, platform);
}
