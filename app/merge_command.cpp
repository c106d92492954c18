// The merge of a fleet's tables, without the machine: table files and folders of them
// (their files ending in .csv, in name order) made one table, which is written whole or not
// at all once every input is read and checked.
#include <algorithm>
#include <cctype>
#include <optional>
#include <unordered_map>
#include <vector>

#include "app/commands.h"
#include "app/run.h"
#include "app/table_check.h"
#include "app/table_merge.h"
#include "edit/safe_text.h"
#include "edit/table_row.h"
#include "platform/files.h"

namespace orvelt {
namespace {

// A row is checked as -validate checks it; what -validate calls a problem is the input's.
class FirstProblem : public Findings {
 public:
  // A finding is a line of a report; alone, it is a sentence.
  void problem(int, std::string text) override {
    if (!first.empty()) return;
    text.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(text.front())));
    first = text + ".";
  }
  void warning(int, const std::string&) override {}
  std::string first;
};

// The warnings of an input's cells, said as the input is read.
class CellWarnings : public Findings {
 public:
  void problem(int, std::string) override {}
  void warning(int, const std::string& text) override { said.push_back({{}, text, {}, false}); }
  Warnings said;
};

// The leaf of a name, as a folder lists it: after its last separator.
std::string_view leafOf(std::string_view name) {
  const size_t separator = name.find_last_of("/\\");
  return separator == std::string_view::npos ? name : name.substr(separator + 1);
}

bool sameLeaf(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

// The files read, by identity: a file named twice, or reached again through a link, is read
// once. Open addressing in slots at least twice the files, each slot the identity itself: a
// fleet's folder holds a file for each machine, and a look-up reads one place in memory.
class ReadFiles {
 public:
  // False when the file was read already.
  bool add(const FileIdentity& identity) {
    if (2 * (count_ + 1) > slots_.size()) grow();
    const size_t at = slotOf(identity);
    if (used_[at]) return false;
    used_[at] = true;
    slots_[at] = identity;
    ++count_;
    return true;
  }

 private:
  size_t slotOf(const FileIdentity& identity) const {
    const uint64_t mixed =
        (identity.file ^ identity.device * 0x9E3779B97F4A7C15u) * 0xFF51AFD7ED558CCDu;
    const size_t mask = slots_.size() - 1;
    for (auto at = static_cast<size_t>(mixed ^ mixed >> 32) & mask;; at = (at + 1) & mask) {
      if (!used_[at] || slots_[at] == identity) return at;
    }
  }
  void grow() {
    ReadFiles larger;
    larger.slots_.resize(std::max<size_t>(1024, 2 * slots_.size()));
    larger.used_.resize(larger.slots_.size());
    for (size_t at = 0; at < slots_.size(); ++at) {
      if (used_[at]) larger.add(slots_[at]);
    }
    *this = std::move(larger);
  }

  std::vector<FileIdentity> slots_;
  std::vector<bool> used_;
  size_t count_ = 0;
};

class Merging {
 public:
  Merging(Run& run, const FileName& output)
      : run_(run), merge_(run.options.newest), skip_(run.options.skipInvalid), outputName_(output) {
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
  // Once every input is read, what was needed to read each file once is not: its room
  // goes to the merged table.
  void doneReading() {
    merge_.doneAdding();
    read_ = decltype(read_)();
    knownHeaders_ = decltype(knownHeaders_)();
    recentHeaders_.clear();
  }
  size_t leftOut() const { return leftOut_; }

  // A problem of inputs: it ends the run, or with -skip-invalid leaves them out.
  void leaveOut(const std::vector<std::string>& files, const std::string& sentence,
                const std::string& reason) {
    if (!skip_ || files.empty()) run_.fail(sentence, RunStatus::Usage);
    std::string named;
    for (size_t i = 0; i < files.size(); ++i) {
      if (i > 0) named += i + 1 == files.size() ? " and " : ", ";
      named += quoted(files[i]);
    }
    run_.warn({{{}, named + (files.size() == 1 ? " is" : " are") + " left out: " + reason, {}}});
    leftOut_ += files.size();
  }

 private:
  [[noreturn]] void cannotOpen(const FileName& name, const std::string& problem) {
    run_.showError("Unable to open input file " + quoted(name.shown));
    if (run_.onConsole) run_.sayReason(problem);
    run_.end(RunStatus::InputFile);
  }

  // An input with a problem of its own is left out whole, or ends the run.
  bool refuseInput(const FileName& name, const std::string& sentence, bool added) {
    if (added) merge_.leaveOut(merge_.lastInput());
    leaveOut({name.shown}, sentence, sentence);
    return false;
  }

  // A file is read once, however often it is named; a folder never gives the output.
  void addFile(const FileName& name, bool inFolder) {
    FileFacts facts;
    // Made in the room of the file before's: a fleet's folder holds a file for each machine.
    unreadable_.cannotOpen = "Unable to open input file ";
    unreadable_.cannotOpen += quoted(name.shown);
    unreadable_.failed = unreadable_.cannotOpen;
    FileBytes bytes = run_.readInputFile(name, unreadable_, &facts);
    if (inFolder && sameFile(facts.identity, output_)) {
      if (!sameLeaf(leafOf(name.shown), leafOf(outputName_.shown))) {
        run_.warn({{{},
                    quoted(name.shown) + " is left out: it is the output " +
                        quoted(outputName_.shown) + " under another name.",
                    {}}});
      }
      return;
    }
    if (!read_.add(facts.identity)) return;
    Table table;
    TableProblem problem;
    if (!readTable(std::move(bytes), table, problem, checkHeader_)) {
      refuseInput(name, tableProblemSentence(problem, name.shown), false);
      return;
    }
    std::string refusal;
    if (!merge_.addInput(
            {name.shown, table.key(), table.header(), table.headerLine(), facts.modified},
            refusal)) {
      refuseInput(name, refusal, false);
      return;
    }
    const KnownColumns& known = columnsOf(table.header());
    const std::vector<TableColumn>& columns = known.columns;
    FirstProblem check;
    CellWarnings converted;
    table.forEachRow([&](const TableRow& row) {
      checkTableRow(check, columns, row, name.shown);
      reportSpreadsheetShapes(converted, columns, known.shaped, row, name.shown);
      if (check.first.empty() && !merge_.addRow(row, refusal)) check.first = refusal;
      return check.first.empty();
    });
    run_.warn(converted.said);
    if (!check.first.empty()) refuseInput(name, check.first, true);
  }

  // What is known of a header depends on its cells alone, and a fleet's files share a few
  // headers, most often one of the last few: each is checked and its names converted once.
  struct KnownColumns {
    std::vector<TableColumn> columns;
    std::vector<bool> shaped;  // spreadsheetColumns()
  };
  struct KnownHeader {
    std::string problem;
    std::optional<KnownColumns> columns;
  };
  KnownHeader& knownHeader(const std::vector<std::string>& header) {
    if (KnownHeader* const* recent = recentHeaders_.find(header); recent != nullptr) {
      return **recent;
    }
    const auto [known, added] = knownHeaders_.try_emplace(headerKey(header));
    if (added) known->second.problem = headerProblem(header);
    recentHeaders_.add(header, &known->second);
    return known->second;
  }
  const KnownColumns& columnsOf(const std::vector<std::string>& header) {
    KnownHeader& known = knownHeader(header);
    if (!known.columns) {
      KnownColumns& made = known.columns.emplace();
      made.columns = tableColumns(header);
      made.shaped = spreadsheetColumns(made.columns);
    }
    return *known.columns;
  }

  Run& run_;
  // Its nodes stay where they are: the recent ones are pointed at.
  std::unordered_map<std::string, KnownHeader> knownHeaders_;
  RecentHeaders<KnownHeader*> recentHeaders_;
  HeaderCheck checkHeader_ = [this](const std::vector<std::string>& header) {
    return knownHeader(header).problem;
  };
  Run::InputFileTexts unreadable_;
  TableMerge merge_;
  bool skip_;
  FileName outputName_;
  std::optional<FileIdentity> output_;
  size_t leftOut_ = 0;
  ReadFiles read_;
};

std::string counted(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

void runMergeTables(Run& run, const Arguments& arguments, size_t first) {
  if (first + 1 >= arguments.size()) {
    run.refuseArgument(static_cast<int>(first - 1), arguments[first - 1],
                       "-merge-tables takes an output and at least one input");
  }
  // A script's empty variable must not make an option the output: "-get" is no file name.
  for (size_t k = first; k < arguments.size(); ++k) {
    if (spellsWord(arguments[k])) {
      run.refuseArgument(static_cast<int>(k), arguments[k],
                         arguments[first - 1] + " takes file names, and this is a word of Orvelt");
    }
  }
  const FileName output = run.fileName(first);
  Merging merging(run, output);
  for (size_t k = first + 1; k < arguments.size(); ++k) merging.addInput(run.fileName(k));
  merging.doneReading();
  TableMerge& merge = merging.merge();
  std::string text;
  std::vector<std::string> chosen;
  // Problems between inputs leave them out, and what is left is merged again.
  for (;;) {
    if (merge.inputCount() == 0) {
      run.fail(merging.leftOut() == 0
                   ? "There is no table to merge: the folders hold no file ending in .csv."
                   : "There is no table to merge: every input was left out; nothing is written.",
               RunStatus::Usage);
    }
    std::vector<MergeProblem> problems;
    chosen.clear();
    if (merge.write(text, problems, chosen, output.shown)) break;
    std::vector<uint32_t> named;
    for (const MergeProblem& problem : problems) {
      std::vector<std::string> files;
      for (const uint32_t input : problem.inputs) {
        if (std::ranges::find(named, input) != named.end()) continue;
        named.push_back(input);
        files.emplace_back(merge.fileOf(input));
      }
      if (files.empty() && !problem.inputs.empty()) continue;
      merging.leaveOut(files, problem.text, problem.reason);
    }
    for (const uint32_t input : named) merge.leaveOut(input);
  }
  Warnings warnings;
  for (std::string& line : chosen) warnings.push_back({{}, std::move(line), {}, false});
  run.warn(warnings);
  std::string problem;
  if (writeWholeFile(run.platform.files, output, text, false, problem, run.platform.clock) !=
      FileWrite::Written) {
    run.showError("Unable to write table file " + quoted(output.shown));
    if (run.onConsole) run.sayReason(run.outputFailure(problem));
    run.end(RunStatus::OutputFile);
  }
  const size_t leftOut = merging.leftOut();
  if (!run.options.silent) {
    run.inform(
        quoted(output.shown) + " holds the " + counted(merge.rowCount(), "row", "rows") + " of " +
        counted(merge.inputCount(), "table", "tables") +
        (leftOut == 0 ? "." : "; " + counted(leftOut, "input was", "inputs were") + " left out."));
  }
  if (leftOut != 0) run.end(RunStatus::NotAllMerged);
}

}  // namespace orvelt
