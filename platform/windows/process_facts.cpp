/*
 * Asks Windows how the process was started and where it runs: its arguments, its window station
 * and session, and whether its input is a console. A question that fails leaves its fact unset or
 * at a default and does not stop the ones after it. The functions share no state, so their order
 * is free.
 */
#include "platform/windows/process_facts.h"

#include <windows.h>

#include <shellapi.h>
#include <wtsapi32.h>

#include <optional>

#include "platform/windows/holders.h"
#include "platform/windows/text.h"

namespace orvelt {
namespace {

// wtsapi32.dll from the system folder, loaded at run time: WinPE may lack it.
std::optional<bool> sessionIsActive() {
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  // When the buffer is too small the result is the size needed, not a length, so the folder's text
  // must not be used.
  if (length == 0 || length >= MAX_PATH) return std::nullopt;
  const std::wstring path = std::wstring(folder, length) + L"\\wtsapi32.dll";
  const Module library(LoadLibraryW(path.c_str()));
  if (!library) return std::nullopt;
  using Query = decltype(&WTSQuerySessionInformationW);
  using Free = decltype(&WTSFreeMemory);
  const auto query = reinterpret_cast<Query>(
      reinterpret_cast<void*>(GetProcAddress(library.get(), "WTSQuerySessionInformationW")));
  const auto free = reinterpret_cast<Free>(
      reinterpret_cast<void*>(GetProcAddress(library.get(), "WTSFreeMemory")));
  if (query == nullptr || free == nullptr) return std::nullopt;
  LPWSTR buffer = nullptr;
  DWORD size = 0;
  if (!query(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, WTSConnectState, &buffer, &size)) {
    return std::nullopt;
  }
  // Held before the checks, so that each return below frees the buffer. Declared after library, it
  // is destroyed first, while the DLL that holds WTSFreeMemory is still loaded.
  const WtsMemory state(buffer, WtsFreeMemoryRelease{free});
  if (buffer == nullptr || size < sizeof(WTS_CONNECTSTATE_CLASS)) return std::nullopt;
  return *reinterpret_cast<const WTS_CONNECTSTATE_CLASS*>(buffer) == WTSActive;
}

}  // namespace

void readCommandLine(int argc, char** argv, std::vector<std::string>& texts,
                     std::vector<std::string>& native) {
  int count = 0;
  // The array and its strings are one block, so a single LocalFree releases them all.
  const LocalMemory words(CommandLineToArgvW(GetCommandLineW(), &count));
  if (!words) {
    texts.assign(argv, argv + argc);
    return;
  }
  const auto* wide = static_cast<LPWSTR*>(words.get());
  // Both lists grow together, so an index names the same argument in each; index 0 is the
  // program's own name.
  for (int i = 0; i < count; ++i) {
    texts.push_back(ansiFromWideAsCommandLine(wide[i]));
    native.push_back(utf8FromWide(wide[i]));
  }
}

DesktopFacts desktopFacts() {
  DesktopFacts facts;
  // The station is the process's own: it is not closed.
  HWINSTA station = GetProcessWindowStation();
  USEROBJECTFLAGS flags{};
  DWORD needed = 0;
  if (station != nullptr &&
      GetUserObjectInformationA(station, UOI_FLAGS, &flags, sizeof flags, &needed)) {
    facts.stationVisible = (flags.dwFlags & WSF_VISIBLE) != 0;
  }
  DWORD session = 0;
  // Set only on success, so that a failed call is not taken for session 0.
  if (ProcessIdToSessionId(GetCurrentProcessId(), &session)) facts.session = session;
  RegistryKey key;
  // Only whether the key opens matters: WinPE has it and no value is read.
  facts.winPe = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\MiniNT", 0,
                              KEY_QUERY_VALUE, key.put()) == ERROR_SUCCESS;
  facts.sessionActive = sessionIsActive();
  return facts;
}

ConsoleInputFacts inputFacts() {
  ConsoleInputFacts facts;
  DWORD mode = 0;
  facts.console = GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
  if (facts.console) {
    // The count of all, also when the list would not fit.
    DWORD processes[2];
    const DWORD count = GetConsoleProcessList(processes, 2);
    // Zero means that the call failed, not that the console has no processes.
    if (count > 0) facts.processes = count;
  }
  return facts;
}

}  // namespace orvelt
