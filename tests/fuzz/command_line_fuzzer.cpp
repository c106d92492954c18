// Arbitrary argument vectors through the whole entry point, on a machine kept in memory
// that may fail at any call. Whatever the arguments: without -console the exit status is
// 0 (but for -check and -validate), standard output holds at most "Does not support this
// system.", every box has a known
// style, an error box ends the run (only the usage box may follow it), and nothing is
// written unless the one question was answered Yes or -silent passed it. With -console no
// box is shown, the status is one of the table's, and (standard input being empty, so
// every question is answered No) nothing is written without -silent; -json talks as
// -console does.
//
// Input: three bytes of choices, then the arguments (a zero byte ends each).
//   byte 0, bits 0-1  the starting area (fuzz_support.h)
//   byte 0, bits 2-5  the attribute of block 2 (bits 2-3) and of block 3 (bits 4-5)
//   byte 0, bit 6     the question is answered Yes
//   byte 0, bit 7     the firmware fails: with n = (byte 1 + 256 * byte 2) modulo 1040, at
//                     call n / 2 (beyond the 498 of a -set when above), as a failing status
//                     when n is even, else as a return that stays 0xFFFFFFFF
//
// Every file name is sent into a private folder, so that no run touches a file outside
// it. The name "input.txt" holds the worked export lines, for -set-from-file to read, and
// "area.bak" the worked image as a backup, for -restore.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string_view>

#include "app/run.h"
#include "app/test_platform.h"
#include "firmware/machine_state.h"
#include "platform/stand_in/machine_file.h"
#include "tests/fuzz/fuzz_support.h"

using namespace orvelt;
using orvelt::fuzzing::require;
using orvelt::testing::RecordedBox;

namespace fs = std::filesystem;

extern "C" std::FILE* __real_fopen(const char* path, const char* mode);
extern "C" int __real_open(const char* path, int flags, ...);
extern "C" int __real_lstat(const char* path, struct stat* status);
extern "C" int __real_stat(const char* path, struct stat* status);
extern "C" int __real_mkdir(const char* path, mode_t mode);
extern "C" int __real_access(const char* path, int how);
extern "C" int __real_unlink(const char* path);
extern "C" int __real_rename(const char* from, const char* to);
extern "C" int __real_openat(int folder, const char* path, int flags, ...);
extern "C" int __real_fstatat(int folder, const char* path, struct stat* status, int flags);
extern "C" int __real_renameat(int fromFolder, const char* from, int toFolder, const char* to);
extern "C" int __real_renameat2(int fromFolder, const char* from, int toFolder, const char* to,
                                unsigned flags);
extern "C" int __real_linkat(int fromFolder, const char* from, int toFolder, const char* to,
                             int flags);
extern "C" int __real_unlinkat(int folder, const char* path, int flags);
extern "C" int __real_close(int descriptor);

namespace {

constexpr unsigned kFaultChoices = 1040;
constexpr int kLastStatus = static_cast<int>(RunStatus::NoRow);
constexpr const char* kInputName = "input.txt";
// What -backup writes and -restore reads: the fuzzer puts this name in their place, so that
// a restore finds a backup.
constexpr const char* kBackupName = "area.bak";
constexpr const char* kInputLines =
    "USERASSETDATA.PURCHASE_DATE=20141120\r\nUSERASSETDATA.LAST_INVENTORIED=20150105\r\n"
    "USERASSETDATA.WARRANTY_DURATION=36\r\nUSERASSETDATA.AMOUNT=1250\r\n"
    "NETWORKCONNECTION.NUMNICS=2\r\nNETWORKCONNECTION.GATEWAY=192.168.0.1\r\n"
    "NETWORKCONNECTION.IPADDRESS1=192.168.0.10\r\nNETWORKCONNECTION.IPADDRESS2=10.0.0.5\r\n"
    "NETWORKCONNECTION.SUBNETMASK1=255.255.255.0\r\nNETWORKCONNECTION.SUBNETMASK2=255.0.0.0\r\n"
    "NETWORKCONNECTION.SYSTEMNAME=PC042\r\n";

bool inRun = false;

const fs::path& folder() {
  static const fs::path path =
      fs::temp_directory_path() / ("orvelt-command-line-fuzzer-" + std::to_string(getpid()));
  return path;
}

std::string inFolder(const std::string& file) {
  static const std::string prefix = folder().string() + "/";
  return prefix + file;
}

// One file per distinct name; the two names the fuzzer fills in are files it made.
std::string placeInFolder(const char* name) {
  // "./x" is "x": a name reached through a held folder "." is the name given without one.
  while (name[0] == '.' && name[1] == '/') name += 2;
  if (std::strcmp(name, kInputName) == 0 || std::strcmp(name, kBackupName) == 0) {
    return inFolder(name);
  }
  uint64_t hash = 1469598103934665603u;
  for (const char* c = name; *c != 0; ++c)
    hash = (hash ^ static_cast<uint8_t>(*c)) * 1099511628211u;
  return inFolder("f" + std::to_string(hash));
}

// What the runs since the last reset may have made, changed or removed in the folder: only
// that is put back, not the whole folder at every input.
std::vector<std::string> changed;

void writeInput() { std::ofstream(inFolder(kInputName), std::ios::binary) << kInputLines; }

void writeBackup() {
  std::string problem;
  writeMachineFile(inFolder(kBackupName), fuzzing::startingMachine(1, 3, 3), problem,
                   Durability::Unsynced);
}

void resetFolder() {
  static bool made = false;
  if (!made) {
    fs::remove_all(folder());
    fs::create_directories(folder());
    writeInput();
    writeBackup();
    made = true;
  }
  for (const std::string& place : changed) {
    std::error_code ignored;
    fs::remove_all(place, ignored);
    if (place == inFolder(kInputName)) writeInput();
    if (place == inFolder(kBackupName)) writeBackup();
  }
  changed.clear();
}

void removeFolder() { fs::remove_all(folder()); }

struct Outcome {
  int status;
  std::string standardOutput;
  std::string standardError;
  std::vector<RecordedBox> shown;
  std::vector<size_t> callsBefore;
  testing::MemoryMachine machine;
};

void runOn(Outcome& outcome, const Arguments& arguments, std::vector<int> answers) {
  testing::ScriptedBoxes boxes;
  boxes.machine = &outcome.machine;
  boxes.answers = std::move(answers);
  std::ostringstream standardOutput;
  std::ostringstream standardError;
  std::istringstream standardInput;
  testing::TestIdentity identity;
  identity.serial = "PC042";
  testing::TestClock clock;
  Platform platform{outcome.machine, boxes,         identity,      systemFiles(), clock,
                    standardOutput,  standardError, standardInput, true};
  resetFolder();
  inRun = true;
  outcome.status = runOrvelt(arguments, platform);
  inRun = false;
  outcome.standardOutput = standardOutput.str();
  outcome.standardError = standardError.str();
  outcome.shown = boxes.shown;
  outcome.callsBefore = boxes.callsBefore;
}

bool spells(const std::string& argument, std::string_view option) {
  return argument.size() >= 2 && argument.size() <= 20 &&
         (argument[0] == '-' || argument[0] == '/') &&
         sameNameInAnyCase(std::string_view(argument).substr(1), option);
}

// Whether some argument spells the option, as the option scan finds it anywhere.
bool spells(const Arguments& arguments, std::string_view option) {
  return std::any_of(arguments.begin() + 1, arguments.end(),
                     [option](const std::string& argument) { return spells(argument, option); });
}

// The name after every -backup and -restore, wherever the option scan may find it.
void placeBackupNames(Arguments& arguments) {
  for (size_t k = 1; k + 1 < arguments.size(); ++k) {
    if (spells(arguments[k], "BACKUP") || spells(arguments[k], "RESTORE")) {
      arguments[k + 1] = kBackupName;
    }
  }
}

// -console: the status tells the outcome; no box, and no write unless -silent.
void checkConsoleRun(const Outcome& outcome, const Arguments& arguments) {
  require(outcome.shown.empty(), "-console shows no box");
  require(outcome.status >= 0 && outcome.status <= kLastStatus, "the status is one of the table's");
  const testing::MemoryMachine& machine = outcome.machine;
  const size_t writes = testing::writeCallsAmong(machine.calls, machine.calls.size());
  require(writes == 0 || spells(arguments, "SILENT"), "with no answer nothing is written");
  if (!outcome.standardOutput.empty() && outcome.standardOutput.starts_with("Does not")) {
    require(outcome.standardOutput == std::string(fuzzing::kNotSupported) + "\n",
            "the refusal stands alone, with a line end");
    require(outcome.status >= 2 && outcome.status <= 4, "a refusal says why in its status");
  }
  if (outcome.status == 0 && writes > 0) {
    Area area;
    area.image = machine.area();
    require(decodeArea(area) && recordsFit(area, kAreaSize),
            "a finished write leaves an area that loads");
  }
}

bool knownStyle(unsigned style) {
  return style == BoxOk || style == BoxIconError || style == BoxYesNo ||
         style == (BoxIconQuestion | BoxYesNo);
}

}  // namespace

// The files module's calls on names, sent into the folder; a call that may make, change
// or remove what stands at the name says so, for the next reset.
namespace {
const char* placed(const char* path, std::string& place, bool changes) {
  if (!inRun || *path == 0) return path;
  place = placeInFolder(path);
  if (changes) changed.push_back(place);
  return place.c_str();
}
}  // namespace

extern "C" std::FILE* __wrap_fopen(const char* path, const char* mode) {
  std::string place;
  const bool changes = mode[0] != 'r' || std::strchr(mode, '+') != nullptr;
  return __real_fopen(placed(path, place, changes), mode);
}

// A folder the files module holds open (to make, rename and remove a file in it) is the
// fuzzer's folder, remembered by the name it was opened by; a leaf reached through it is the
// file of that folder's name and the leaf.
std::map<int, std::string> heldFolders;

const char* placedIn(int folder, const char* leaf, std::string& place, bool changes) {
  const auto held = heldFolders.find(folder);
  if (held == heldFolders.end()) return leaf;
  const std::string name = held->second + "/" + leaf;
  return placed(name.c_str(), place, changes);
}

extern "C" int __wrap_open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0) {
    va_list rest;
    va_start(rest, flags);
    mode = static_cast<mode_t>(va_arg(rest, int));
    va_end(rest);
  }
  if (inRun && (flags & O_DIRECTORY) != 0 && *path != 0) {
    const int held = __real_open(folder().c_str(), flags, mode);
    if (held >= 0) heldFolders[held] = path;
    return held;
  }
  std::string place;
  const bool changes = (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0;
  return __real_open(placed(path, place, changes), flags, mode);
}

extern "C" int __wrap_lstat(const char* path, struct stat* status) {
  std::string place;
  return __real_lstat(placed(path, place, false), status);
}

extern "C" int __wrap_stat(const char* path, struct stat* status) {
  std::string place;
  return __real_stat(placed(path, place, false), status);
}

extern "C" int __wrap_mkdir(const char* path, mode_t mode) {
  std::string place;
  return __real_mkdir(placed(path, place, true), mode);
}

extern "C" int __wrap_access(const char* path, int how) {
  std::string place;
  return __real_access(placed(path, place, false), how);
}

extern "C" int __wrap_unlink(const char* path) {
  std::string place;
  return __real_unlink(placed(path, place, true));
}

extern "C" int __wrap_rename(const char* from, const char* to) {
  std::string fromPlace;
  std::string toPlace;
  return __real_rename(placed(from, fromPlace, true), placed(to, toPlace, true));
}

// The runs are a standard user's: an elevated run checks where its files really land, and
// sees this very redirection as a folder swapped under it.
extern "C" uid_t __wrap_geteuid() { return 65534; }

extern "C" int __wrap_openat(int folder, const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0) {
    va_list rest;
    va_start(rest, flags);
    mode = static_cast<mode_t>(va_arg(rest, int));
    va_end(rest);
  }
  std::string place;
  const bool changes = (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0;
  return __real_openat(folder, placedIn(folder, path, place, changes), flags, mode);
}

extern "C" int __wrap_fstatat(int folder, const char* path, struct stat* status, int flags) {
  std::string place;
  return __real_fstatat(folder, placedIn(folder, path, place, false), status, flags);
}

extern "C" int __wrap_renameat(int fromFolder, const char* from, int toFolder, const char* to) {
  std::string fromPlace;
  std::string toPlace;
  return __real_renameat(fromFolder, placedIn(fromFolder, from, fromPlace, true), toFolder,
                         placedIn(toFolder, to, toPlace, true));
}

extern "C" int __wrap_renameat2(int fromFolder, const char* from, int toFolder, const char* to,
                                unsigned flags) {
  std::string fromPlace;
  std::string toPlace;
  return __real_renameat2(fromFolder, placedIn(fromFolder, from, fromPlace, true), toFolder,
                          placedIn(toFolder, to, toPlace, true), flags);
}

extern "C" int __wrap_linkat(int fromFolder, const char* from, int toFolder, const char* to,
                             int flags) {
  std::string fromPlace;
  std::string toPlace;
  return __real_linkat(fromFolder, placedIn(fromFolder, from, fromPlace, false), toFolder,
                       placedIn(toFolder, to, toPlace, true), flags);
}

extern "C" int __wrap_unlinkat(int folder, const char* path, int flags) {
  std::string place;
  return __real_unlinkat(folder, placedIn(folder, path, place, true), flags);
}

extern "C" int __wrap_close(int descriptor) {
  heldFolders.erase(descriptor);
  return __real_close(descriptor);
}

// The folder must really take the files: a run that wrote next to the fuzzer would be
// a run that can write anywhere.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  folder();  // made before the handler is registered, so it outlives the handler
  std::atexit(removeFolder);
  Outcome outcome;
  outcome.machine.state = fuzzing::startingMachine(1, 3, 3);
  runOn(outcome, {"orvelt", "-silent", "-output-file", "../probe.txt", "-get"}, {});
  require(outcome.shown.empty() && fs::exists(placeInFolder("../probe.txt")),
          "file names are sent into the fuzzer's folder");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  Outcome outcome;
  testing::MemoryMachine& machine = outcome.machine;
  machine.state = fuzzing::startingMachine(data[0] & 3, (data[0] >> 2) & 3, (data[0] >> 4) & 3);
  if (data[0] & 0x80) {
    const unsigned fault =
        (static_cast<unsigned>(data[1]) | static_cast<unsigned>(data[2]) << 8) % kFaultChoices;
    machine.failAtCall = static_cast<long>(fault / 2);
    machine.failAsStatus = fault % 2 == 0;
  }
  Arguments arguments = fuzzing::splitAtZeros(data + 3, size - 3);
  arguments[0] = "orvelt";
  placeBackupNames(arguments);
  const bool yes = (data[0] & 0x40) != 0;
  runOn(outcome, arguments, {yes ? AnswerYes : AnswerNo});
  // -version, -console -help and -validate need nothing of the machine.
  if (!probeComesFirst(arguments, scanOptions(arguments))) {
    require(machine.calls.empty(), "a line whose answer needs no machine makes no firmware call");
  }
  if (spells(arguments, "CONSOLE") || spells(arguments, "JSON")) {
    checkConsoleRun(outcome, arguments);
    return 0;
  }

  // -check and -validate answer through the exit status; -check never writes.
  if (spells(arguments, "VALIDATE") && !spells(arguments, "CHECK")) {
    require(outcome.status >= 0 && outcome.status <= kLastStatus,
            "the status is one of the table's");
    return 0;
  }
  if (spells(arguments, "CHECK")) {
    require(outcome.status >= 0 && outcome.status <= kLastStatus,
            "the status is one of the table's");
    require(testing::writeCallsAmong(machine.calls, machine.calls.size()) == 0,
            "-check writes nothing");
    return 0;
  }
  require(outcome.status == 0, "the exit status is 0");
  const std::vector<RecordedBox>& shown = outcome.shown;
  if (!outcome.standardOutput.empty()) {
    require(outcome.standardOutput == fuzzing::kNotSupported, "standard output holds one message");
    require(shown.empty(), "an unsupported machine shows no box");
    for (const testing::FirmwareCall& call : machine.calls) {
      require(call.method == FirmwareMethod::GetBlockAttribute,
              "an unsupported machine is only probed");
    }
  }
  size_t questions = 0;
  size_t callsBeforeQuestion = machine.calls.size();
  for (size_t i = 0; i < shown.size(); ++i) {
    require(knownStyle(shown[i].style), "every box has a known style");
    if (shown[i].style & BoxYesNo) {
      ++questions;
      callsBeforeQuestion = outcome.callsBefore[i];
    }
    if (shown[i].style == BoxIconError) {
      require(
          i + 1 == shown.size() || (i + 2 == shown.size() && shown[i + 1] == testing::usageBox()),
          "an error box ends the run");
    }
  }
  require(questions <= 1, "a run asks at most one question");
  const size_t writes = testing::writeCallsAmong(machine.calls, machine.calls.size());
  if (questions == 1) {
    require(testing::writeCallsAmong(machine.calls, callsBeforeQuestion) == 0,
            "nothing is written before the question is answered");
    require(yes || writes == 0, "nothing is written after No");
  }
  const bool failed = !shown.empty() && shown.back() == testing::writeFailedBox();
  if (writes > 0 && !failed) {
    Area area;
    area.image = machine.area();
    require(decodeArea(area) && recordsFit(area, kAreaSize),
            "a finished write leaves an area that loads");
  }
  return 0;
}
