// The host program's message box: each box is written to standard error between a header
// line and "== end ==", and a Yes/No box reads its answer from a line of standard input.
#pragma once

#include <istream>
#include <ostream>

#include "platform/message_box.h"

namespace orvelt {

class ConsoleMessageBoxes : public MessageBoxes {
 public:
  ConsoleMessageBoxes(std::ostream& output, std::istream& input) : output_(output), input_(input) {}
  int showMessageBox(const std::string& text, unsigned style) override;

 private:
  std::ostream& output_;
  std::istream& input_;
};

}  // namespace orvelt
