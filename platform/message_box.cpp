#include "platform/message_box.h"

#include <algorithm>

namespace orvelt {

std::string boxStyleName(unsigned style) {
  std::string name;
  auto add = [&name](const char* flag) {
    if (!name.empty()) name += "|";
    name += flag;
  };
  if (style & BoxIconError) add("MB_ICONERROR");
  if (style & BoxIconQuestion) add("MB_ICONQUESTION");
  if (style & BoxYesNo) add("MB_YESNO");
  if (name.empty()) name = "MB_OK";
  return name;
}

bool isYes(std::string_view answer) {
  const size_t end = answer.find_last_not_of(" \t\r");
  answer = answer.substr(0, end == std::string_view::npos ? 0 : end + 1);
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  auto is = [&](std::string_view word) { return std::ranges::equal(answer, word, {}, lower); };
  return is("y") || is("yes");
}

}  // namespace orvelt
