/*
 * Shows the text with the given style and returns MessageBoxA's answer unchanged.
 */
#include "platform/windows/message_box.h"

#include <windows.h>

namespace orvelt {

int WindowsMessageBoxes::showMessageBox(const std::string& text, unsigned style) {
  return MessageBoxA(nullptr, text.c_str(), kBoxCaption, style);
}

}  // namespace orvelt
