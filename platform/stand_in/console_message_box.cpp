/*
 * Shows a message box as text on a stream and takes a Yes/No answer from one line of input.
 */
#include "platform/stand_in/console_message_box.h"

#include <string>

namespace orvelt {

int ConsoleMessageBoxes::showMessageBox(const std::string& text, unsigned style) {
  output_ << "== " << kBoxCaption << ": " << boxStyleName(style) << " ==\n"
          << text << "\n== end ==\n";
  if ((style & BoxYesNo) == 0) {
    output_.flush();
    return AnswerOk;
  }
  output_ << "Yes/No? " << std::flush;
  std::string answer;
  // Input that ends without a line counts as No.
  if (!std::getline(input_, answer)) return AnswerNo;
  return isYes(answer) ? AnswerYes : AnswerNo;
}

}  // namespace orvelt
