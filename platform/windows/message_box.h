// The product's message box: MessageBoxA, modal, without an owner window.
#pragma once

#include "platform/message_box.h"

namespace orvelt {

class WindowsMessageBoxes : public MessageBoxes {
 public:
  int showMessageBox(const std::string& text, unsigned style) override;
};

}  // namespace orvelt
