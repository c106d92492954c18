#include "app/message_box.h"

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

}  // namespace orvelt
