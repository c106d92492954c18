// The test double of Files: files and folders kept in memory, every step a run takes
// recorded in order, and any one step failing on demand with a given reason. Names are the
// native names as given; a name's folder is what comes before its last '/'.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"

namespace orvelt::testing {

class MemoryFiles : public Files {
 public:
  // A run takes a few dozen steps: room for them at once, not a growth each time.
  MemoryFiles() { events.reserve(64); }

  enum class Step : uint8_t {
    Open,        // a file opened for reading, for appending, in place, or created fresh
    Read,        // one read of an open file
    List,        // a folder's names
    MakeFolder,  // one missing folder made
    Write,
    Flush,
    Close,
    Rename,
    Remove,
    Lock,    // the log's lock tried: failing, another run holds it
    Append,  // one record written to the log
  };
  struct Event {
    Step step;
    std::string name;  // the file's or folder's; a fresh file's own name
    bool failed = false;
  };
  struct Fault {
    size_t step;  // the index in `events` that fails
    std::string why = "the disk failed";
    // A held file: the step fails, and so does the same step taken again after it, until
    // it has failed `times` times.
    FileFault kind = FileFault::Other;
    size_t times = 1;
  };

  std::map<std::string, std::string> files;  // by name: the bytes
  std::set<std::string> folders{""};         // "" is the current folder
  std::map<std::string, FileTime> modified;  // a file's time, when a test sets one
  std::vector<Event> events;
  std::optional<Fault> fault;
  // Every step of this kind fails (a lock that another run holds for good).
  std::optional<Step> alwaysFails;
  // Called at every step before it is taken, for a test that relates it to other things.
  std::function<void(const Event&)> onStep;
  // Names another program holds open: as many examinations of each as the count says find
  // it so (then it is let go). A held rename is a Fault of that kind.
  std::map<std::string, size_t> held;
  // The owner facts of a name's folders (by default those of a run the rules leave alone),
  // and the final path that a file opened for a name says it has (by its name: none).
  std::function<WriteFacts(const std::string&)> writeFactsOf;
  std::map<std::string, std::string> finalPaths;

  // A file and every folder above it.
  void put(const std::string& name, std::string bytes);
  // The fresh files left behind (a failure must remove them).
  std::vector<std::string> strays() const;
  static std::string stepName(Step step);

  std::unique_ptr<FileReader> openForReading(const FileName& name, std::string& why) override;
  std::optional<FileIdentity> identity(const FileName& name) override;
  Listing list(const FileName& folder, std::vector<FolderEntry>& entries,
               std::string& why) override;
  FileName inFolder(const FileName& folder, std::string_view leaf) override;
  bool makeFolders(const FileName& name, std::string& problem) override;
  WriteTarget examine(const FileName& name) override;
  std::unique_ptr<FileWriter> createBeside(const FileName& name, std::string& why) override;
  std::unique_ptr<FileWriter> openInPlace(const FileName& name, std::string& why) override;
  std::unique_ptr<AppendFile> openForAppending(const FileName& name, LogFacts& facts,
                                               std::string& why) override;
  WriteFacts writeFacts(const FileName& name) override;

  // The step recorded; false, with `why` and `kind`, when it is one that fails.
  bool take(Step step, const std::string& name, std::string& why);
  bool take(Step step, const std::string& name, std::string& why, FileFault& kind);

 private:
  static constexpr std::string_view kFreshMark = ".memory-fresh-";
  size_t freshFiles_ = 0;
  size_t faultsTaken_ = 0;
  Step faultStep_ = Step::Open;
  std::map<std::string, uint64_t> identities_;
};

}  // namespace orvelt::testing
