#include "wine_test_support.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "platform/windows/test_folders.h"

namespace orvelt::winetest {

std::string freshScratchFolder(const std::string& name) {
  // A second run of a suite beside the first, in another prefix, names its own folder.
  char run[64] = "";
  // When the variable is unset, run stays empty and the folder lies directly under the scratch
  // root.
  GetEnvironmentVariableA("ORVELT_TEST_SCRATCH_NAME", run, sizeof run);
  std::filesystem::path folder = std::filesystem::path(ORVELT_WINE_SCRATCH) / run / name;
  folder.make_preferred();
  // Removal comes before creation, so that files of an earlier run cannot pass for results of this
  // one.
  orvelt::testing::removeTree(folder.wstring());
  std::filesystem::create_directories(folder);
  return folder.string();
}

// An empty value deletes the variable, because a null pointer means removal to Windows; a variable
// that exists but is empty cannot be made here.
void setEnvironment(const char* name, const std::string& value) {
  SetEnvironmentVariableA(name, value.empty() ? nullptr : value.c_str());
}

// Binary mode keeps carriage returns, so lines split from a CRLF file still end in one.
std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::wstring wide(const std::string& utf8) {
  // MultiByteToWideChar fails on a size of zero, so empty text is answered first.
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  // The first call only counts the UTF-16 units and the second fills them. With an explicit size
  // no terminator is counted: the two bytes of "é" give a length of 1.
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring text(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, text.data(), length);
  return text;
}

namespace {

// Any length: the \\?\ form of a full path.
std::wstring anyLength(const std::string& utf8Path) {
  const std::wstring path = wide(utf8Path);
  // The prefix lifts the usual path length limit but also turns off path normalisation, so a drive
  // path must come with backslashes and without ".." parts. Paths without a drive letter pass
  // through unchanged.
  return path.size() > 2 && path[1] == L':' ? L"\\\\?\\" + path : path;
}

}  // namespace

std::string readNamedFile(const std::string& utf8Path) {
  std::ifstream file(std::filesystem::path(anyLength(utf8Path)), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// True for folders as well; a failed query for whatever reason counts as absent.
bool namedFileExists(const std::string& utf8Path) {
  return GetFileAttributesW(anyLength(utf8Path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The stream state covers a failed open too, since writing to an unopened stream fails.
  if (!file) throw std::runtime_error("cannot write " + path);
}

bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

MachineState machineWith(uint8_t block2Attribute, uint8_t block3Attribute,
                         const std::vector<uint8_t>& areaBytes) {
  AreaImage area{};
  // Short input leaves the rest of the area zero, and input longer than the area is cut off.
  std::copy_n(areaBytes.begin(), std::min(areaBytes.size(), area.size()), area.begin());
  return machineStateOf(block2Attribute, block3Attribute, area);
}

void storeMachine(const std::string& path, const MachineState& state) {
  std::string problem;
  if (!storeMachineState(path, state, problem)) throw std::runtime_error(problem);
}

MachineState loadMachine(const std::string& path) {
  MachineState state{};
  std::string problem;
  if (!loadMachineState(path, state, problem)) throw std::runtime_error(problem);
  return state;
}

std::vector<std::string> logLines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream text(readFile(path));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> linesStartingWith(const std::vector<std::string>& lines,
                                           const std::string& word) {
  std::vector<std::string> found;
  for (const std::string& line : lines) {
    // The space is part of the match: "call" finds "call 3 Open" but neither "callback 3" nor a
    // bare "call".
    if (line.compare(0, word.size() + 1, word + " ") == 0) found.push_back(line);
  }
  return found;
}

namespace {

// The value of "key=value" among the words of a line.
std::optional<std::string> field(const std::string& line, const std::string& key) {
  std::istringstream words(line);
  for (std::string word; words >> word;) {
    if (word.compare(0, key.size() + 1, key + "=") == 0) return word.substr(key.size() + 1);
  }
  return std::nullopt;
}

}  // namespace

std::vector<ProviderCall> providerCalls(const std::string& path) {
  std::vector<ProviderCall> calls;
  for (const std::string& line : linesStartingWith(logLines(path), "call")) {
    ProviderCall call;
    call.line = line;
    std::istringstream words(line);
    std::string word;
    // Number and method go by position, the rest by key, as in "call 3 Open instance=1 return=0".
    // A key that is absent leaves its member as ProviderCall initialises it.
    words >> word >> call.number >> call.method;
    if (auto instance = field(line, "instance")) call.instance = std::stoi(*instance);
    if (auto parameter = field(line, "parameter")) call.parameter = *parameter;
    if (auto returned = field(line, "return")) {
      call.returned = static_cast<uint32_t>(std::stoul(*returned));
    }
    calls.push_back(call);
  }
  return calls;
}

namespace {

// Reads a label with a byte count, then that many bytes and a newline; the count lets the value
// hold line breaks. For "caption 5\nHello\n" from position 0, the value starts at 10, its closing
// newline is at 15 and position becomes 16. On a false return, position and value are untouched.
bool readCounted(const std::string& log, size_t& position, const std::string& label,
                 std::string& value) {
  const size_t lineEnd = log.find('\n', position);
  if (lineEnd == std::string::npos) return false;
  const std::string header = log.substr(position, lineEnd - position);
  if (header.compare(0, label.size() + 1, label + " ") != 0) return false;
  const size_t length = std::stoul(header.substr(label.size() + 1));
  const size_t start = lineEnd + 1;
  if (start + length + 1 > log.size() || log[start + length] != '\n') return false;
  value = log.substr(start, length);
  position = start + length + 1;
  return true;
}

}  // namespace

// Each record is a header line followed by a counted caption and a counted text, in that order. On
// failure, boxes keeps the records read so far and problem tells why; an empty or missing log
// succeeds with no boxes.
bool readBoxes(const std::string& path, std::vector<CapturedBox>& boxes, std::string& problem) {
  boxes.clear();
  const std::string log = readFile(path);
  size_t position = 0;
  while (position < log.size()) {
    const size_t lineEnd = log.find('\n', position);
    if (lineEnd == std::string::npos) {
      problem = "unterminated box header";
      return false;
    }
    const std::string header = log.substr(position, lineEnd - position);
    position = lineEnd + 1;
    CapturedBox box;
    const auto owner = field(header, "owner");
    const auto style = field(header, "style");
    const auto answer = field(header, "answer");
    if (header.compare(0, 4, "box ") != 0 || !owner || !style || !answer) {
      problem = "bad box header: " + header;
      return false;
    }
    box.ownerless = *owner == "0";
    box.style = static_cast<unsigned>(std::stoul(*style));
    box.answer = std::stoi(*answer);
    box.scripted = header.find(" unscripted") == std::string::npos;
    if (!readCounted(log, position, "caption", box.caption) ||
        !readCounted(log, position, "text", box.text)) {
      problem = "bad box record after: " + header;
      return false;
    }
    boxes.push_back(box);
  }
  return true;
}

std::string decimal(uint32_t word) { return std::to_string(word); }

}  // namespace orvelt::winetest

namespace orvelt::winetest {
namespace {

HANDLE inheritableFile(const std::string& path, DWORD access, DWORD creation) {
  // The TRUE marks the handle inheritable; without it the child could not use it as a standard
  // stream.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                     creation, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

std::string windowsPath(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// Quotes an argument so that the usual Windows command line parsing gives it back unchanged. An
// empty argument becomes a pair of quotes, as it would otherwise vanish.
std::string quoted(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
    return argument;
  }
  std::string result = "\"";
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    while (i < argument.size() && argument[i] == '\\') {
      ++i;
      ++backslashes;
    }
    if (i == argument.size()) {
      result.append(backslashes * 2, '\\');
      break;
    }
    if (argument[i] == '"') {
      // Before a quote, n backslashes become 2n + 1: the doubled ones stand for themselves and the
      // last escapes the quote. Elsewhere backslashes are literal and stay as they are.
      result.append(backslashes * 2 + 1, '\\');
    } else {
      result.append(backslashes, '\\');
    }
    result += argument[i];
  }
  return result + "\"";
}

namespace {

// The handle a child is given for a stream: `file` (already made), none, or the writing end
// of a pipe whose reading end is closed at once (every write fails).
HANDLE streamHandle(ProcessOptions::Stream kind, HANDLE file, HANDLE& extra) {
  using Stream = ProcessOptions::Stream;
  switch (kind) {
    case Stream::File: return file;
    case Stream::Null: return nullptr;
    case Stream::Invalid: return INVALID_HANDLE_VALUE;
    case Stream::ClosedPipe: {
      SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
      HANDLE reading = nullptr;
      if (!CreatePipe(&reading, &extra, &inheritable, 0)) return INVALID_HANDLE_VALUE;
      CloseHandle(reading);
      return extra;
    }
  }
  return file;
}

}  // namespace

ProcessRun runProcess(const std::string& exe, const std::vector<std::string>& arguments,
                      const std::string& folder, const ProcessOptions& options) {
  std::string commandLine = quoted(exe);
  for (const std::string& argument : arguments) commandLine += ' ' + quoted(argument);

  const std::string inputPath = folder + "\\stdin.txt";
  const std::string outputPath = folder + "\\stdout.txt";
  const std::string errorPath = folder + "\\stderr.txt";
  writeFile(inputPath, options.input);
  HANDLE input = INVALID_HANDLE_VALUE;
  HANDLE held = nullptr;  // the pipe's writing end, held until the program ends
  if (options.heldPipe) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (CreatePipe(&input, &held, &inheritable, 0)) {
      SetHandleInformation(held, HANDLE_FLAG_INHERIT, 0);
      DWORD written = 0;
      if (!options.input.empty()) {
        WriteFile(held, options.input.data(), static_cast<DWORD>(options.input.size()), &written,
                  nullptr);
      }
    }
  } else if (options.ownInput) {
    DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_INPUT_HANDLE), GetCurrentProcess(),
                    &input, 0, TRUE, DUPLICATE_SAME_ACCESS);
  } else {
    input = inheritableFile(inputPath, GENERIC_READ, OPEN_EXISTING);
  }
  HANDLE output = inheritableFile(outputPath, GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE error = inheritableFile(errorPath, GENERIC_WRITE, CREATE_ALWAYS);
  ProcessRun result;
  if (input == INVALID_HANDLE_VALUE || output == INVALID_HANDLE_VALUE ||
      error == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "cannot make the standard handles in " << folder;
    return result;
  }
  HANDLE outputPipe = nullptr;
  HANDLE errorPipe = nullptr;

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (!options.newConsole) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = streamHandle(options.output, output, outputPipe);
    startup.hStdError = streamHandle(options.error, error, errorPipe);
  }
  std::wstring desktop = wide(options.desktop);
  if (!options.desktop.empty()) startup.lpDesktop = desktop.data();
  PROCESS_INFORMATION process{};
  std::wstring line = wide(commandLine);
  const DWORD flags =
      (options.newConsole ? CREATE_NEW_CONSOLE : 0) | (options.detached ? DETACHED_PROCESS : 0);
  const ULONGLONG start = GetTickCount64();
  const auto startOnce = [&] {
    return CreateProcessW(wide(exe).c_str(), line.data(), nullptr, nullptr, !options.newConsole,
                          flags, nullptr, wide(folder).c_str(), &startup, &process);
  };
  BOOL started = startOnce();
  // Wine on a loaded machine now and then fails a start with ERROR_INTERNAL_ERROR, before
  // the program runs at all: the launcher tries once more.
  if (!started && GetLastError() == ERROR_INTERNAL_ERROR) {
    Sleep(200);
    started = startOnce();
  }
  CloseHandle(input);
  CloseHandle(output);
  CloseHandle(error);
  if (outputPipe != nullptr) CloseHandle(outputPipe);
  if (errorPipe != nullptr) CloseHandle(errorPipe);
  if (!started) {
    if (held != nullptr) CloseHandle(held);
    ADD_FAILURE() << "cannot start " << exe << ": error " << GetLastError();
    return result;
  }
  if (WaitForSingleObject(process.hProcess, 120000) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 0xFFFFFFFF);
    WaitForSingleObject(process.hProcess, INFINITE);
    ADD_FAILURE() << "the program did not end: " << commandLine;
  } else {
    GetExitCodeProcess(process.hProcess, &result.exitCode);
  }
  result.milliseconds = static_cast<DWORD>(GetTickCount64() - start);
  if (held != nullptr) CloseHandle(held);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  result.standardOutput = readFile(outputPath);
  result.standardError = readFile(errorPath);
  return result;
}

}  // namespace orvelt::winetest
