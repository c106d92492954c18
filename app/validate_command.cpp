// The validate command: a fleet table or an assignment file checked whole, without the
// machine, exactly as -set-from-table or -set-from-file would take it on an initialized,
// empty machine of 248 bytes: every problem and warning one line, in file order, then the
// summary. The status says whether it would be taken: 0, or 1 with a problem.
#include <algorithm>

#include "app/commands.h"
#include "app/run.h"
#include "app/table_check.h"
#include "area/code_page.h"
#include "edit/assignment_file.h"
#include "edit/safe_text.h"
#include "edit/table.h"
#include "edit/table_row.h"
#include "platform/files.h"

namespace orvelt {
namespace {

class Report : public Findings {
 public:
  void problem(int line, std::string text) override {
    entries_.push_back({line, std::move(text)});
    ++problems_;
  }
  void warning(int line, const std::string& text) override {
    entries_.push_back({line, "warning: " + text});
    ++warnings_;
  }
  int problems() const { return problems_; }

  // Whatever was found about a line comes in the order found, after the lines before it.
  std::string text(const std::string& summary) {
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const Entry& a, const Entry& b) { return a.line < b.line; });
    size_t size = summary.size();
    for (const Entry& entry : entries_) size += entry.text.size() + 1;
    std::string text;
    text.reserve(size);
    for (const Entry& entry : entries_) {
      appendWithControlsShown(text, entry.text);
      text += '\n';
    }
    text += summary;
    return text;
  }
  std::string counts(int items, const char* one, const char* many) const {
    return counted(items, one, many) + ", " + counted(problems_, "problem", "problems") + ", " +
           counted(warnings_, "warning", "warnings");
  }

 private:
  static std::string counted(int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  }
  struct Entry {
    int line;
    std::string text;
  };
  std::vector<Entry> entries_;
  int problems_ = 0;
  int warnings_ = 0;
};

TableEncoding checkTable(Report& report, FileBytes bytes, const FileName& name, int& rows) {
  std::vector<TableColumn> columns;  // the header's, made ready once
  std::vector<bool> shaped;          // and which of them a spreadsheet may have converted
  Catalog catalog;                   // each row's area, cleared for the next
  const TableCheck check = checkEveryRow(
      std::move(bytes), headerProblem,
      [&](const std::vector<std::string>& header, const TableRow& row) {
        if (columns.empty()) {
          columns = tableColumns(header);
          shaped = spreadsheetColumns(columns);
        }
        checkTableRow(report, catalog, columns, row, name.shown);
        reportSpreadsheetShapes(report, columns, shaped, row, name.shown);
      },
      [&](const TableProblem& problem) {
        report.problem(problem.line, tableProblemText(problem, name.shown));
      });
  rows = static_cast<int>(check.rows);
  return check.encoding;
}

// The file's lines on one area, as -set-from-file applies them all.
void checkAssignmentFile(Report& report, const FileBytes& bytes, const FileName& name, int& lines) {
  Area area;
  AreaNeeds needs;
  forEachAssignmentLine(bytes.view(), [&](const AssignmentLine& line) {
    const AssignmentPlace place{AssignmentPlace::Kind::FileLine, line.number, name.shown, {}};
    if (line.tooLong || !line.text.empty()) ++lines;
    if (line.tooLong) {
      report.problem(line.number, placedReason(place, "the line is longer than 407 characters"));
      return true;
    }
    const std::string dropped = line.droppedWarning(name.shown);
    if (!dropped.empty()) report.warning(line.number, dropped);
    if (line.text.empty()) return true;
    const Assignment assignment = assignText(area.catalog, line.text);
    if (!assignment.taken) {
      report.problem(line.number, placedReason(place, assignment.refusal));
      return true;
    }
    reportWarnings(report, place, assignment);
    needs.note(area.catalog, line.number);
    return true;
  });
  needs.report(report, "the file", name.shown);
}

}  // namespace

void runValidate(Run& run, const Arguments& arguments, size_t first) {
  // As -check, it answers through the exit status, also without -console.
  run.answersByStatus = true;
  needFileName(run, arguments, first);
  // A shell's *.csv, or arguments splatted in, must not pass a table unread.
  if (first + 1 < arguments.size()) {
    run.refuseArgument(static_cast<int>(first + 1), arguments[first + 1],
                       arguments[first - 1] + " checks one file; run it once for each");
  }
  const FileName name = run.fileName(first);
  const std::string unreadable = "Unable to open input file " + quoted(name.shown);
  FileBytes bytes = run.readInputFile(name, {unreadable, unreadable, false});
  Report report;
  std::string counts;
  std::string encoding;
  // An empty file is a table that has no header by its name, else a file of no assignment.
  const bool empty = holdsNoText(bytes.view());
  if (startsWithTableHeader(bytes.view()) || (empty && isTableFileName(name.shown))) {
    int rows = 0;
    const TableEncoding read = checkTable(report, std::move(bytes), name, rows);
    if (read == TableEncoding::Utf8) encoding = "UTF-8, ";
    if (read == TableEncoding::Utf16) encoding = "UTF-16, ";
    counts = report.counts(rows, "row", "rows");
  } else {
    int lines = 0;
    checkAssignmentFile(report, bytes, name, lines);
    if (lines == 0 && report.problems() == 0) {
      report.problem(1, quoted(name.shown) + ": the file holds no assignment");
    }
    counts = report.counts(lines, "line", "lines");
  }
  run.inform(report.text(quoted(name.shown) + ": " + counts + " (" + encoding + "code page " +
                         std::to_string(ansiCodePage()) + ")."));
  run.end(report.problems() == 0 ? RunStatus::Done : RunStatus::Usage);
}

}  // namespace orvelt
