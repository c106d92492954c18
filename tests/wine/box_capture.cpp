#include "box_capture.h"

#include <windows.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "import_patch.h"
#include "provider_script.h"

namespace orvelt::testprovider {
namespace {

LONG answeredBoxes = 0;

// The n-th Yes/No box takes the n-th answer of ORVELT_TEST_BOX_ANSWERS.
bool scriptedAnswer(int index, int& answer) {
  std::stringstream answers(environmentText("ORVELT_TEST_BOX_ANSWERS"));
  std::string item;
  for (int i = 0; std::getline(answers, item, ','); ++i) {
    if (i != index) continue;
    if (item == "yes")
      answer = IDYES;
    else if (item == "no")
      answer = IDNO;
    else
      return false;
    return true;
  }
  return false;
}

void recordBox(HWND owner, const std::string& caption, const std::string& text, UINT style,
               int answer, bool scripted) {
  const std::string path = environmentText("ORVELT_TEST_BOX_LOG");
  if (path.empty()) return;
  char header[128];
  if (owner == nullptr) {
    std::snprintf(header, sizeof header, "box owner=0 style=%u answer=%d%s\n", style, answer,
                  scripted ? "" : " unscripted");
  } else {
    std::snprintf(header, sizeof header, "box owner=%p style=%u answer=%d%s\n",
                  static_cast<void*>(owner), style, answer, scripted ? "" : " unscripted");
  }
  std::string record = header;
  record += "caption " + std::to_string(caption.size()) + "\n" + caption + "\n";
  record += "text " + std::to_string(text.size()) + "\n" + text + "\n";
  if (FILE* file = std::fopen(path.c_str(), "ab")) {
    std::fwrite(record.data(), 1, record.size(), file);
    std::fclose(file);
  }
}

int WINAPI capturedMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
  int answer = IDOK;
  bool scripted = true;
  if ((style & MB_TYPEMASK) == MB_YESNO) {
    const int index = static_cast<int>(InterlockedIncrement(&answeredBoxes)) - 1;
    scripted = scriptedAnswer(index, answer);
    if (!scripted) answer = IDNO;
  }
  recordBox(owner, caption != nullptr ? caption : "", text != nullptr ? text : "", style, answer,
            scripted);
  return answer;
}

}  // namespace

void installBoxCapture() {
  patchImport("user32.dll", "MessageBoxA", reinterpret_cast<ULONG_PTR>(&capturedMessageBox));
}

}  // namespace orvelt::testprovider
