// The product, orvelt.exe: Orvelt against the maker's WMI provider, with MessageBoxA. It
// gathers what the run needs to know about where it runs; the core decides.
#include <windows.h>

#include <shellapi.h>
#include <wtsapi32.h>

#include <iostream>
#include <optional>
#include <string>

#include "app/run.h"
#include "firmware/windows/wmi_client.h"
#include "platform/desktop.h"
#include "platform/output_stream.h"
#include "platform/windows/message_box.h"
#include "platform/windows/text.h"

namespace {

// Every argument read wide: its text in the ANSI code page, the conversion GetCommandLineA
// makes, so that what is stored stays what it always was; and, for a file name, the UTF-8
// of the wide argument, which opens any name.
void readCommandLine(int argc, char** argv, orvelt::Arguments& texts, orvelt::Arguments& native) {
  int count = 0;
  LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (words == nullptr) {
    texts.assign(argv, argv + argc);
    return;
  }
  for (int i = 0; i < count; ++i) {
    texts.push_back(orvelt::ansiFromWideAsCommandLine(words[i]));
    native.push_back(orvelt::utf8FromWide(words[i]));
  }
  LocalFree(words);
}

// wtsapi32.dll from the system folder, loaded at run time: WinPE may lack it.
std::optional<bool> sessionIsActive() {
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::nullopt;
  const std::wstring path = std::wstring(folder, length) + L"\\wtsapi32.dll";
  HMODULE library = LoadLibraryW(path.c_str());
  if (library == nullptr) return std::nullopt;
  using Query = decltype(&WTSQuerySessionInformationW);
  using Free = decltype(&WTSFreeMemory);
  const auto query = reinterpret_cast<Query>(
      reinterpret_cast<void*>(GetProcAddress(library, "WTSQuerySessionInformationW")));
  const auto free =
      reinterpret_cast<Free>(reinterpret_cast<void*>(GetProcAddress(library, "WTSFreeMemory")));
  std::optional<bool> active;
  LPWSTR buffer = nullptr;
  DWORD size = 0;
  if (query != nullptr && free != nullptr &&
      query(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, WTSConnectState, &buffer, &size)) {
    if (buffer != nullptr && size >= sizeof(WTS_CONNECTSTATE_CLASS)) {
      active = *reinterpret_cast<const WTS_CONNECTSTATE_CLASS*>(buffer) == WTSActive;
    }
    free(buffer);
  }
  FreeLibrary(library);
  return active;
}

orvelt::DesktopFacts desktopFacts() {
  orvelt::DesktopFacts facts;
  HWINSTA station = GetProcessWindowStation();
  USEROBJECTFLAGS flags{};
  DWORD needed = 0;
  if (station != nullptr &&
      GetUserObjectInformationA(station, UOI_FLAGS, &flags, sizeof flags, &needed)) {
    facts.stationVisible = (flags.dwFlags & WSF_VISIBLE) != 0;
  }
  DWORD session = 0;
  if (ProcessIdToSessionId(GetCurrentProcessId(), &session)) facts.session = session;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\MiniNT", 0,
                    KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
    facts.winPe = true;
    RegCloseKey(key);
  }
  facts.sessionActive = sessionIsActive();
  return facts;
}

orvelt::ConsoleInputFacts inputFacts() {
  orvelt::ConsoleInputFacts facts;
  DWORD mode = 0;
  facts.console = GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
  if (facts.console) {
    // The count of all, also when the list would not fit.
    DWORD processes[2];
    const DWORD count = GetConsoleProcessList(processes, 2);
    if (count > 0) facts.processes = count;
  }
  return facts;
}

int runWindows(int argc, char** argv) {
  orvelt::Arguments arguments;
  orvelt::Arguments native;
  readCommandLine(argc, argv, arguments, native);
  orvelt::OutputStream output(orvelt::OutputStream::Which::Output);
  orvelt::OutputStream error(orvelt::OutputStream::Which::Error);
  std::ostream standardOutput(&output);
  std::ostream standardError(&error);
  orvelt::WmiFirmware firmware;
  orvelt::WindowsMessageBoxes boxes;
  orvelt::WmiIdentity identity;
  const bool boxCanBeAnswered = orvelt::boxCanBeAnswered(desktopFacts());
  orvelt::Platform platform{firmware,      boxes,    identity,        standardOutput,
                            standardError, std::cin, boxCanBeAnswered};
  platform.answerNoWithoutReading = orvelt::answersNoWithoutReading(boxCanBeAnswered, inputFacts());
  platform.nativeArguments = std::move(native);
  platform.standardOutputProblem = [&output] { return output.problem(); };
  platform.standardOutputIsUtf8 = [&output] { output.setUtf8(); };
  return orvelt::runOrvelt(arguments, platform);
}

}  // namespace

int main(int argc, char** argv) {
  return orvelt::runGuarded([&] { return runWindows(argc, argv); });
}
