#include "app/console_message_box.h"

#include <algorithm>
#include <string>

namespace orvelt {
namespace {

// "y" or "yes" in any case, exactly.
bool isYes(std::string_view answer) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  auto is = [&](std::string_view word) { return std::ranges::equal(answer, word, {}, lower); };
  return is("y") || is("yes");
}

}  // namespace

int ConsoleMessageBoxes::showMessageBox(const std::string& text, unsigned style) {
  output_ << "== " << kBoxCaption << ": " << boxStyleName(style) << " ==\n"
          << text << "\n== end ==\n";
  if ((style & BoxYesNo) == 0) {
    output_.flush();
    return AnswerOk;
  }
  output_ << "Yes/No? " << std::flush;
  std::string answer;
  if (!std::getline(input_, answer)) return AnswerNo;
  return isYes(answer) ? AnswerYes : AnswerNo;
}

}  // namespace orvelt
