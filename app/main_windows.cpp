// The product, orvelt.exe: Orvelt against the maker's WMI provider, with MessageBoxA.
#include <iostream>

#include "app/run.h"
#include "app/windows_message_box.h"
#include "firmware/wmi_client.h"

int main(int argc, char** argv) {
  orvelt::WmiFirmware firmware;
  orvelt::WindowsMessageBoxes boxes;
  orvelt::Platform platform{firmware, boxes, std::cout};
  const orvelt::Arguments arguments(argv, argv + argc);
  return orvelt::runOrvelt(arguments, platform);
}
