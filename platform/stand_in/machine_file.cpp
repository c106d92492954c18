#include "platform/stand_in/machine_file.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace orvelt {
namespace {

namespace fs = std::filesystem;

// Closed on every way out, also when a run unwinds.
struct StdioFileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using StdioFile = std::unique_ptr<std::FILE, StdioFileCloser>;

// Links are followed to the file they name, so that the write reaches it; a loop of links
// ends after as many steps as a system allows.
fs::path linkTarget(const fs::path& path) {
  fs::path target = path;
  std::error_code error;
  for (int step = 0; step < 40 && fs::is_symlink(target, error); ++step) {
    const fs::path next = fs::read_symlink(target, error);
    if (error) break;
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  return target;
}

// The bytes reach the disk before the rename makes them the file.
bool flushToDisk(std::FILE* file) {
  if (std::fflush(file) != 0) return false;
#ifdef _WIN32
  return _commit(_fileno(file)) == 0;
#else
  return fsync(fileno(file)) == 0;
#endif
}

// A file this made and could not complete is removed again.
bool writeWhole(const fs::path& path, const MachineState& state, Durability durability) {
  StdioFile file(std::fopen(path.string().c_str(), "wb"));
  if (!file) return false;
  bool written = std::fwrite(state.data(), 1, state.size(), file.get()) == state.size() &&
                 (durability == Durability::Unsynced || flushToDisk(file.get()));
  written = std::fclose(file.release()) == 0 && written;
  std::error_code error;
  if (!written) fs::remove(path, error);
  return written;
}

}  // namespace

MachineFileRead readMachineFile(const std::string& path, MachineState& state,
                                std::string& problem) {
  constexpr MachineFileRead kUnreadable = MachineFileRead::Unreadable;
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error && error != std::errc::no_such_file_or_directory) {
    problem = "cannot examine '" + path + "': " + error.message();
    return kUnreadable;
  }
  if (!fs::exists(status)) {
    problem = "'" + path + "' does not exist";
    return kUnreadable;
  }
  if (!fs::is_regular_file(status)) {
    problem = "'" + path + "' is not a file";
    return kUnreadable;
  }
  StdioFile file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    problem = "cannot open '" + path + "'";
    return kUnreadable;
  }
  // One byte more than a machine holds is enough to tell a longer file; the rest is
  // only counted.
  std::string bytes(kMachineStateSize + 1, '\0');
  size_t size = std::fread(bytes.data(), 1, bytes.size(), file.get());
  char rest[4096];
  for (size_t more; (more = std::fread(rest, 1, sizeof rest, file.get())) > 0;) size += more;
  if (std::ferror(file.get())) {
    problem = "cannot read '" + path + "'";
    return kUnreadable;
  }
  if (size != kMachineStateSize) {
    problem = machineSizeProblem(path, size);
    return MachineFileRead::NotAnImage;
  }
  bytes.resize(size);
  return machineStateFromBytes(bytes, path, state, problem) ? MachineFileRead::Read
                                                            : MachineFileRead::NotAnImage;
}

bool writeMachineFile(const std::string& path, const MachineState& state, std::string& problem,
                      Durability durability) {
  const fs::path target = linkTarget(path);
  fs::path temporary = target;
  temporary += ".tmp";
  std::error_code error;
  const fs::file_status existing = fs::status(target, error);
  if (!writeWhole(temporary, state, durability)) {
    problem = "cannot write '" + temporary.string() + "'";
    return false;
  }
  if (fs::exists(existing)) fs::permissions(temporary, existing.permissions(), error);
  fs::rename(temporary, target, error);
  if (error) {
    problem = "cannot replace '" + target.string() + "': " + error.message();
    fs::remove(temporary, error);
    return false;
  }
  return true;
}

}  // namespace orvelt
