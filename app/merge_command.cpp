// The merge of a fleet's tables, without the machine: table files and folders of them
// (their files ending in .csv, in name order) made one table, which is written whole or not
// at all once every input is read and checked.
#include <cctype>
#include <unordered_set>
#include <vector>

#include "app/commands.h"
#include "app/run.h"
#include "app/table_check.h"
#include "app/table_merge.h"
#include "edit/table_row.h"
#include "platform/files.h"

namespace orvelt {
namespace {

// A row is checked as -validate checks it; what -validate calls a problem ends the run.
class FirstProblemEnds : public Findings {
 public:
  explicit FirstProblemEnds(Run& run) : run_(run) {}
  // A finding is a line of a report; alone, it is a sentence.
  void problem(int, std::string text) override {
    text.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(text.front())));
    run_.fail(text + ".", RunStatus::Usage);
  }
  void warning(int, const std::string&) override {}

 private:
  Run& run_;
};

// Rows of one key from several inputs, each fine alone, can make one that no machine takes
// (too many bytes, a sixth USERDEVICE name): said with the key, before anything is written.
class CombinedRowProblemEnds : public Findings {
 public:
  explicit CombinedRowProblemEnds(Run& run) : run_(run) {}
  void problem(int, std::string text) override {
    run_.fail("The rows for " + key_ + " merge into one that no machine takes (" + text +
                  "); nothing is written.",
              RunStatus::Usage);
  }
  void warning(int, const std::string&) override {}
  void setKey(std::string key) { key_ = std::move(key); }

 private:
  Run& run_;
  std::string key_;
};

class Merging {
 public:
  Merging(Run& run, const FileName& output) : run_(run), merge_(run.options.newest) {
    output_ = run.platform.files.identity(output);
  }

  void addInput(const FileName& name) {
    std::vector<FolderEntry> entries;
    std::string problem;
    Files& files = run_.platform.files;
    switch (listFolder(files, name, entries, problem)) {
      case FolderRead::NotAFolder: addFile(name, false); return;
      case FolderRead::CannotOpen: cannotOpen(name, problem);
      case FolderRead::Read: break;
    }
    sortInNameOrder(entries);
    for (const FolderEntry& entry : entries) {
      if (entry.kind == FolderEntry::Kind::File && isTableFileName(entry.leaf)) {
        addFile(files.inFolder(name, entry.leaf), true);
      }
    }
  }

  TableMerge& merge() { return merge_; }

 private:
  [[noreturn]] void cannotOpen(const FileName& name, const std::string& problem) {
    run_.showError("Unable to open input file '" + name.shown + "'");
    if (run_.onConsole) run_.sayReason(problem);
    run_.end(RunStatus::InputFile);
  }

  // A file is read once, however often it is named; a folder never gives the output.
  void addFile(const FileName& name, bool inFolder) {
    FileFacts facts;
    const std::string unreadable = "Unable to open input file '" + name.shown + "'";
    FileBytes bytes = run_.readInputFile(name, {unreadable, unreadable, false}, &facts);
    if (inFolder && sameFile(facts.identity, output_)) return;
    if (!read_.insert(facts.identity).second) return;
    Table table;
    TableProblem problem;
    if (!readTable(std::move(bytes), table, problem, headerProblem)) {
      run_.fail("Line " + std::to_string(problem.line) + " of '" + name.shown +
                    "' is not valid: " + problem.what + ".",
                RunStatus::Usage);
    }
    std::string refusal;
    if (!merge_.addInput(
            {name.shown, table.key(), table.header(), table.headerLine(), facts.modified},
            refusal)) {
      run_.fail(refusal, RunStatus::Usage);
    }
    std::vector<std::string> chosen;
    const std::vector<TableColumn> columns = tableColumns(table.header());
    FirstProblemEnds check(run_);
    table.forEachRow([&](const TableRow& row) {
      checkTableRow(check, columns, row, name.shown);
      if (merge_.addRow(row, refusal, chosen)) return true;
      run_.fail(refusal, RunStatus::Usage);
    });
    Warnings warnings;
    for (std::string& text : chosen) warnings.push_back({{}, std::move(text), {}, false});
    run_.warn(warnings);
  }

  Run& run_;
  TableMerge merge_;
  std::optional<FileIdentity> output_;
  struct IdentityHash {
    size_t operator()(const FileIdentity& identity) const {
      return std::hash<uint64_t>()(identity.file * 0x9E3779B97F4A7C15u ^ identity.device);
    }
  };
  std::unordered_set<FileIdentity, IdentityHash> read_;
};

std::string counted(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

void runMergeTables(Run& run, const Arguments& arguments, size_t first) {
  if (first + 1 >= arguments.size()) run.showUsage();
  const FileName output = run.fileName(first);
  Merging merging(run, output);
  for (size_t k = first + 1; k < arguments.size(); ++k) merging.addInput(run.fileName(k));
  TableMerge& merge = merging.merge();
  if (merge.inputCount() == 0) {
    run.fail("There is no table to merge: the folders hold no file ending in .csv.",
             RunStatus::Usage);
  }
  std::string text;
  std::string problem;
  if (!merge.write(text, problem)) run.fail(problem, RunStatus::Usage);
  CombinedRowProblemEnds check(run);
  std::vector<TableColumn> columns;
  merge.forEachCombinedRow([&](const std::vector<std::string>& header, const TableRow& row) {
    if (columns.empty()) columns = tableColumns(header);
    check.setKey(header[0] + " '" + *row.cells[0] + "'");
    checkTableRow(check, columns, row, output.shown);
  });
  if (writeWholeFile(run.platform.files, output, text, false, problem) != FileWrite::Written) {
    run.showError("Unable to write table file '" + output.shown + "'");
    if (run.onConsole) run.sayReason(problem);
    run.end(RunStatus::OutputFile);
  }
  if (!run.options.silent) {
    run.inform("'" + output.shown + "' holds the " + counted(merge.rowCount(), "row", "rows") +
               " of " + counted(merge.inputCount(), "table", "tables") + ".");
  }
}

}  // namespace orvelt
