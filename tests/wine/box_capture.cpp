#include "box_capture.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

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

// The slot in `module`'s import address table through which it calls `function` of `dll`.
ULONG_PTR* findImportSlot(HMODULE module, const char* dll, const char* function) {
  auto* base = reinterpret_cast<BYTE*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return nullptr;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE) return nullptr;
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return nullptr;
  for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       entry->Name != 0; ++entry) {
    if (_stricmp(reinterpret_cast<const char*>(base + entry->Name), dll) != 0) continue;
    if (entry->OriginalFirstThunk == 0) continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0) {
        return reinterpret_cast<ULONG_PTR*>(&slots->u1.Function);
      }
    }
  }
  return nullptr;
}

}  // namespace

void installBoxCapture() {
  ULONG_PTR* slot = findImportSlot(GetModuleHandleW(nullptr), "user32.dll", "MessageBoxA");
  if (slot == nullptr) return;
  DWORD protection = 0;
  if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection)) return;
  *slot = reinterpret_cast<ULONG_PTR>(&capturedMessageBox);
  VirtualProtect(slot, sizeof *slot, protection, &protection);
}

}  // namespace orvelt::testprovider
