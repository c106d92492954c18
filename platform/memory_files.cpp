/*
 * Keeps a file's bytes in a map by name and hands out readers, writers and append files that work
 * on that map. These objects hold a reference to their MemoryFiles, which must outlive them, and
 * look the bytes up by name at each call. Before an operation that counts as a step touches the
 * maps it asks take, which records the step and decides whether it fails; a step failed there
 * therefore changes no file or folder. Setup and queries such as put, identity and examine record
 * nothing and leave the step indexes alone.
 */
#include "platform/memory_files.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace orvelt::testing {
namespace {

constexpr const char* kNoSuchFile = "no such file in memory";
constexpr const char* kNoSuchFolder = "no such folder in memory";

// Yields "/d" for "/d/out.txt", and "" both for "/d" and for a name without a slash. Each call
// shortens the name, so loops that climb by it end at "".
std::string folderOf(const std::string& name) {
  const size_t slash = name.find_last_of('/');
  return slash == std::string::npos ? "" : name.substr(0, slash);
}

std::optional<std::string> finalPathOf(const MemoryFiles& files, const std::string& name) {
  const auto found = files.finalPaths.find(name);
  if (found == files.finalPaths.end()) return std::nullopt;
  return found->second;
}

class MemoryReader : public FileReader {
 public:
  MemoryReader(MemoryFiles& files, std::string name, FileFacts facts)
      : files_(files), name_(std::move(name)), facts_(facts) {}
  std::optional<uint64_t> size() override { return bytes().size(); }
  std::optional<FileFacts> facts() override { return facts_; }
  // Hands out at most `room` bytes and moves on by as many. The end of the file is a success with
  // `got` at 0: seven bytes read with room for four come as 4, 3 and 0. A failed step leaves the
  // position where it was.
  bool read(char* into, size_t room, size_t& got, std::string& why) override {
    got = 0;
    if (!files_.take(MemoryFiles::Step::Read, name_, why)) return false;
    const std::string& all = bytes();
    if (at_ < all.size()) {
      got = std::min(room, all.size() - at_);
      std::memcpy(into, all.data() + at_, got);
      at_ += got;
    }
    return true;
  }

 private:
  const std::string& bytes() { return files_.files[name_]; }
  MemoryFiles& files_;
  std::string name_;
  FileFacts facts_;
  size_t at_ = 0;
};

class MemoryWriter : public FileWriter {
 public:
  // A fresh file (`fresh` its own name) that is to take `name`, or `name` itself in place.
  MemoryWriter(MemoryFiles& files, std::string name, std::string fresh)
      : files_(files), name_(std::move(name)), fresh_(std::move(fresh)) {}
  // The step is asked for first, so a failed write adds none of its bytes; there are no partial
  // writes.
  bool write(std::string_view bytes, std::string& why) override {
    if (!files_.take(MemoryFiles::Step::Write, own(), why)) return false;
    files_.files[own()].append(bytes);
    return true;
  }
  bool flush(std::string& why) override {
    return files_.take(MemoryFiles::Step::Flush, own(), why);
  }
  bool close(std::string& why) override {
    return files_.take(MemoryFiles::Step::Close, own(), why);
  }
  // Moves the fresh file's map entry to the target name without copying its bytes. It needs a
  // writer made by createBeside whose fresh file still exists, because the extracted entry must
  // not be empty when its key is set.
  bool rename(std::string& why, FileFault& fault) override {
    if (!files_.take(MemoryFiles::Step::Rename, own(), why, fault)) return false;
    auto fresh = files_.files.extract(fresh_);
    fresh.key() = name_;
    // The old file has to go first: inserting an entry under a key that is present leaves the old
    // one in place.
    files_.files.erase(name_);
    files_.files.insert(std::move(fresh));
    return true;
  }
  // `taken` tells a name already in use, by a file or a folder, from a step that failed. In both
  // cases the fresh file stays, for the caller to remove.
  bool renameWithoutReplacing(bool& taken, std::string& why) override {
    taken = false;
    if (!files_.take(MemoryFiles::Step::Rename, own(), why)) return false;
    if (files_.files.count(name_) != 0 || files_.folders.count(name_) != 0) {
      taken = true;
      why = "the name is taken";
      return false;
    }
    auto fresh = files_.files.extract(fresh_);
    fresh.key() = name_;
    files_.files.insert(std::move(fresh));
    return true;
  }
  bool remove(std::string& why) override {
    if (!files_.take(MemoryFiles::Step::Remove, own(), why)) return false;
    // Erases by the fresh name, which is empty for a writer opened in place, so the target itself
    // is not removed. After a rename the fresh name is gone from the map and this does nothing.
    files_.files.erase(fresh_);
    return true;
  }
  std::string freshName() const override { return fresh_; }
  std::optional<std::string> finalPath() override { return finalPathOf(files_, name_); }

 private:
  // The name under which steps are recorded and bytes are stored: the fresh file's, or the
  // target's when it is written in place.
  const std::string& own() const { return fresh_.empty() ? name_ : fresh_; }
  MemoryFiles& files_;
  std::string name_;
  std::string fresh_;
};

class MemoryAppendFile : public AppendFile {
 public:
  MemoryAppendFile(MemoryFiles& files, std::string name) : files_(files), name_(std::move(name)) {}
  // No lock state is kept: the lock counts as held exactly when the Lock step is made to fail, by
  // `fault` or by `alwaysFails`. The reason is dropped, since the caller gets only Taken or Held.
  Lock tryLock() override {
    std::string why;
    return files_.take(MemoryFiles::Step::Lock, name_, why) ? Lock::Taken : Lock::Held;
  }
  void unlock() override {}
  bool write(std::string_view bytes, std::string& why) override {
    if (!files_.take(MemoryFiles::Step::Append, name_, why)) return false;
    files_.files[name_].append(bytes);
    return true;
  }
  std::optional<std::string> finalPath() override { return finalPathOf(files_, name_); }

 private:
  MemoryFiles& files_;
  std::string name_;
};

}  // namespace

WriteFacts MemoryFiles::writeFacts(const FileName& name) {
  return writeFactsOf ? writeFactsOf(name.native) : WriteFacts{};
}

void MemoryFiles::put(const std::string& name, std::string bytes) {
  // Climbs from the file's folder towards "", so "/a/b/out.txt" adds "/a/b" and then "/a".
  for (std::string folder = folderOf(name); !folder.empty(); folder = folderOf(folder)) {
    folders.insert(folder);
  }
  files[name] = std::move(bytes);
}

std::vector<std::string> MemoryFiles::strays() const {
  std::vector<std::string> left;
  for (const auto& [name, bytes] : files) {
    if (name.find(kFreshMark) != std::string::npos) left.push_back(name);
  }
  return left;
}

std::string MemoryFiles::stepName(Step step) {
  switch (step) {
    case Step::Open: return "open";
    case Step::Read: return "read";
    case Step::List: return "list";
    case Step::MakeFolder: return "make folder";
    case Step::Write: return "write";
    case Step::Flush: return "flush";
    case Step::Close: return "close";
    case Step::Rename: return "rename";
    case Step::Remove: return "remove";
    case Step::Lock: return "lock";
    case Step::Append: return "append";
  }
  return "?";
}

bool MemoryFiles::take(Step step, const std::string& name, std::string& why) {
  FileFault kind = FileFault::Other;
  return take(step, name, why, kind);
}

// Decides whether a step fails, then records it. The index of the current step is events.size(),
// as it has not been added yet. With a fault at step 4 and `times` 3, a Rename there fails, and so
// do the next two Renames, whatever their file; steps of other kinds in between pass and do not
// count.
bool MemoryFiles::take(Step step, const std::string& name, std::string& why, FileFault& kind) {
  // The chosen step, then the same step taken again until it has failed `times` times.
  const bool first = fault && fault->step == events.size();
  const bool again = fault && faultsTaken_ > 0 && faultsTaken_ < fault->times &&
                     step == faultStep_ && events.size() > fault->step;
  const bool chosen = first || again;
  if (first) faultStep_ = step;
  if (chosen) ++faultsTaken_;
  Event event{step, name, chosen || alwaysFails == step};
  // Called before the event is added, so events.size() is still this step's own index. The outcome
  // is already settled by then.
  if (onStep) onStep(event);
  const bool failed = event.failed;
  events.push_back(std::move(event));
  // A chosen fault's reason goes before that of `alwaysFails`. On success `why` keeps its old
  // text, and `kind` changes only for a chosen fault.
  if (failed) why = chosen ? fault->why : "it always fails";
  if (chosen) kind = fault->kind;
  return !failed;
}

std::unique_ptr<FileReader> MemoryFiles::openForReading(const FileName& name, std::string& why) {
  if (!take(Step::Open, name.native, why)) return nullptr;
  if (files.count(name.native) == 0) {
    why = folders.count(name.native) != 0 ? "a folder" : kNoSuchFile;
    return nullptr;
  }
  FileFacts facts;
  // Dereferenced without a check because the file was found just above, and identity gives nothing
  // only for a missing file.
  facts.identity = *identity(name);
  const auto time = modified.find(name.native);
  if (time != modified.end()) facts.modified = time->second;
  return std::make_unique<MemoryReader>(*this, name.native, facts);
}

// Each name is a file of its own, numbered as first asked.
std::optional<FileIdentity> MemoryFiles::identity(const FileName& name) {
  if (files.count(name.native) == 0) return std::nullopt;
  // The first name asked about gets 1, the next 2; a known name keeps its number. Numbers go with
  // names, so a file replaced by a rename still has its old identity.
  const auto [known, added] = identities_.try_emplace(name.native, identities_.size() + 1);
  return FileIdentity{1, known->second};
}

Files::Listing MemoryFiles::list(const FileName& folder, std::vector<FolderEntry>& entries,
                                 std::string& why) {
  if (!take(Step::List, folder.native, why)) return Listing::CannotRead;
  if (files.count(folder.native) != 0) return Listing::NotAFolder;
  if (folders.count(folder.native) == 0) {
    why = kNoSuchFolder;
    return Listing::CannotOpen;
  }
  for (const auto& [name, bytes] : files) {
    if (folderOf(name) == folder.native)
      entries.push_back({name.substr(folder.native.size() + 1), FolderEntry::Kind::File});
  }
  for (const std::string& name : folders) {
    if (!name.empty() && name != folder.native && folderOf(name) == folder.native) {
      entries.push_back({name.substr(folder.native.size() + 1), FolderEntry::Kind::Folder});
    }
  }
  return Listing::Listed;
}

FileName MemoryFiles::inFolder(const FileName& folder, std::string_view leaf) {
  return {nameInFolder(folder.shown, leaf, false), nameInFolder(folder.native, leaf, false)};
}

// Collects the missing folders from the innermost outwards, then makes them in reverse, so a
// parent exists before its child. The climb ends at the latest at "", which is in `folders` from
// the start. A file in the way is found before any folder is made, but a failed step leaves the
// outer folders that were already made.
bool MemoryFiles::makeFolders(const FileName& name, std::string& problem) {
  std::vector<std::string> missing;
  for (std::string folder = folderOf(name.native); folders.count(folder) == 0;
       folder = folderOf(folder)) {
    if (files.count(folder) != 0) {
      problem = "cannot create the folder of '" + name.shown +
                "': a file that is not a folder stands in its place";
      return false;
    }
    missing.push_back(folder);
  }
  for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
    std::string why;
    if (!take(Step::MakeFolder, *folder, why)) {
      problem = "cannot create the folder of '" + name.shown + "': " + why;
      return false;
    }
    folders.insert(*folder);
  }
  return true;
}

WriteTarget MemoryFiles::examine(const FileName& name) {
  if (name.native.empty()) return {WriteWay::Replace, false, kNoSuchFile};
  const NameKind kind = files.count(name.native) != 0     ? NameKind::RegularFile
                        : folders.count(name.native) != 0 ? NameKind::Folder
                                                          : NameKind::Missing;
  WriteTarget target{
      writeWayFor(isDeviceName(name.native), kind), true, {}, FileFault::Other, kind};
  if (const auto found = held.find(name.native); found != held.end() && found->second > 0) {
    // Each examination uses up one count: with 2, the first two find the file held and the third
    // finds it free.
    --found->second;
    target = {target.way, false, "held by another program", FileFault::Held, kind};
  }
  return target;
}

std::unique_ptr<FileWriter> MemoryFiles::createBeside(const FileName& name, std::string& why) {
  // The counter rises even if the open then fails, so fresh names are not reused. The first one
  // for "/d/out.txt" is "/d/out.txt.memory-fresh-1".
  const std::string fresh = name.native + std::string(kFreshMark) + std::to_string(++freshFiles_);
  if (!take(Step::Open, fresh, why)) return nullptr;
  if (folders.count(folderOf(name.native)) == 0) {
    why = kNoSuchFolder;
    return nullptr;
  }
  files[fresh];
  return std::make_unique<MemoryWriter>(*this, name.native, fresh);
}

std::unique_ptr<FileWriter> MemoryFiles::openInPlace(const FileName& name, std::string& why) {
  if (!take(Step::Open, name.native, why)) return nullptr;
  if (folders.count(name.native) != 0) {
    why = "a folder";
    return nullptr;
  }
  // Makes the file if it is missing and empties it otherwise; the old bytes are gone from here on,
  // whatever later steps do.
  files[name.native].clear();
  return std::make_unique<MemoryWriter>(*this, name.native, "");
}

std::unique_ptr<AppendFile> MemoryFiles::openForAppending(const FileName& name, LogFacts& facts,
                                                          std::string& why) {
  // Passing facts.fault lets the caller see the kind of a chosen fault, such as a held file.
  if (!take(Step::Open, name.native, why, facts.fault)) return nullptr;
  if (folders.count(folderOf(name.native)) == 0 || folders.count(name.native) != 0) {
    why = kNoSuchFolder;
    return nullptr;
  }
  // Makes an empty file if there is none; an existing log keeps its records.
  files[name.native];
  return std::make_unique<MemoryAppendFile>(*this, name.native);
}

}  // namespace orvelt::testing
