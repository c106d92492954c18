// The message-box seam: every dialogue with the user is one modal box, caption "Orvelt".
#pragma once

#include <string>
#include <string_view>

namespace orvelt {

// Style flags and answers, with the values of the Windows message-box service.
constexpr unsigned BoxOk = 0x00;
constexpr unsigned BoxYesNo = 0x04;
constexpr unsigned BoxIconError = 0x10;
constexpr unsigned BoxIconQuestion = 0x20;

constexpr int AnswerOk = 1;
constexpr int AnswerYes = 6;
constexpr int AnswerNo = 7;

constexpr const char* kBoxCaption = "Orvelt";

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  virtual int showMessageBox(const std::string& text, unsigned style) = 0;
};

// "MB_OK", "MB_ICONERROR", "MB_YESNO", "MB_ICONQUESTION|MB_YESNO", ...
std::string boxStyleName(unsigned style);

// A line typed as the answer to a question, on the console or to the host's box: "y" or
// "yes" in any case, blanks and a CR after it ignored. Anything else is No.
bool isYes(std::string_view answer);

}  // namespace orvelt
