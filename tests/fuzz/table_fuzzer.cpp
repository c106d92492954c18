// Any area and any tables, as a fleet's collection meets them. Three properties:
// - -output-table of the area either refuses (nothing written) or writes a row that
//   -check -set-from-table answers 0 for on the same area;
// - what -merge-tables -skip-invalid writes of that row and the tables (status 0 or 15)
//   -validate takes without a problem;
// - -newest is order-free: the inputs in one order and in the other, the same outcome and
//   the same merged row for every key.
//
// Input: a byte of flags (bit 0: the row's key is COMPUTERNAME; bits 1 to 7: a seed of the
// tables' modification times), the 248 area bytes, then up to four tables separated by
// zero bytes. Everything else the target needs is its own, so that it stands alone.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app/test_platform.h"
#include "area/code_page.h"
#include "edit/table.h"
#include "platform/memory_files.h"

using namespace orvelt;

namespace {

void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "orvelt table fuzz: property broken: %s\n", property);
  std::abort();
}

struct Ran {
  int status;
  MachineState state;
};

// The files are in memory: no disk to wait for, and nothing left behind.
Ran runOn(const MachineState& state, testing::MemoryFiles& files,
          std::vector<std::string> arguments, bool computerName) {
  testing::TestRun run;
  run.machine.state = state;
  run.files = &files;
  run.identity.serial = "5CG1234XYZ";
  if (computerName) run.identity.names = {"PC042"};
  run.run(std::move(arguments));
  return {run.exitStatus, run.machine.state};
}

// A merged table by key (folded) and column: the cells given, <keep> left out.
using Rows = std::map<std::string, std::map<std::string, std::string>>;
Rows rowsOf(const std::string& text) {
  Table table;
  TableProblem problem;
  require(readTable(text, table, problem), "a merged table reads");
  Rows rows;
  table.forEachRow([&](const TableRow& row) {
    auto& cells = rows[foldKeyCase(trimBlanks(*row.cells[0]))];
    for (size_t c = 1; c < row.cells.size(); ++c) {
      if (row.cells[c] && !isKeepCell(*row.cells[c])) cells[table.header()[c]] = *row.cells[c];
    }
    return true;
  });
  return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool computerName = (data[0] & 1) != 0;
  const unsigned seed = data[0] >> 1;
  AreaImage area{};
  std::copy_n(data + 1, std::min(size - 1, area.size()), area.begin());
  std::vector<std::string> tables;
  if (size > 1 + area.size()) {
    tables.emplace_back();
    for (size_t i = 1 + area.size(); i < size && tables.size() <= 4; ++i) {
      if (data[i] == 0) {
        tables.emplace_back();
      } else {
        tables.back() += static_cast<char>(data[i]);
      }
    }
    if (tables.size() > 4) tables.pop_back();
  }
  testing::MemoryMachine machine;
  machine.setArea(area);
  const MachineState state = machine.state;
  testing::MemoryFiles files;

  // The row reads back on its own area, or is not written.
  const std::string row = "row.csv";
  std::vector<std::string> get{"-console", "-silent", "-output-table", row};
  if (computerName) get.insert(get.end(), {"-key", "COMPUTERNAME"});
  get.push_back("-get");
  const Ran written = runOn(state, files, get, computerName);
  require(written.state == state, "-output-table writes nothing to the area");
  require((written.status == 0) == (files.files.count(row) != 0),
          "a row is written exactly when it is done");
  if (written.status == 0) {
    const Ran check =
        runOn(state, files, {"-console", "-check", "-set-from-table", row}, computerName);
    require(check.status == 0, "-check -set-from-table of the row answers 0 on its area");
  }

  // The merge of the row and the tables, in both orders, with and without -newest.
  std::vector<std::string> inputs;
  if (written.status == 0) inputs.push_back(row);
  for (size_t t = 0; t < tables.size(); ++t) {
    const std::string path = "in" + std::to_string(t) + ".csv";
    files.put(path, tables[t]);
    // Times from the seed: ties now and then, and otherwise an order of its own.
    files.modified[path] = {1700000000 - static_cast<int64_t>((seed >> t) % 3), 0};
    inputs.push_back(path);
  }
  if (inputs.empty()) return 0;
  // The program is deterministic: one input is the same in either order, and a merged
  // text -validate took once it takes again, so neither is run a second time.
  const int orders = inputs.size() == 1 ? 1 : 2;
  std::vector<std::string> validated;
  for (const bool newest : {false, true}) {
    std::vector<std::string> merged[2];
    int statuses[2] = {0, 0};
    for (int order = 0; order < orders; ++order) {
      const std::string output = "merged" + std::to_string(order) + ".csv";
      files.files.erase(output);
      std::vector<std::string> arguments{"-console", "-silent", "-skip-invalid"};
      if (newest) arguments.push_back("-newest");
      arguments.insert(arguments.end(), {"-merge-tables", output});
      if (order == 0) {
        arguments.insert(arguments.end(), inputs.begin(), inputs.end());
      } else {
        arguments.insert(arguments.end(), inputs.rbegin(), inputs.rend());
      }
      statuses[order] = runOn(state, files, arguments, false).status;
      const bool done = statuses[order] == 0 || statuses[order] == 15;
      require(done == (files.files.count(output) != 0),
              "a merged table is written exactly when it is done");
      if (!done) continue;
      const std::string& text = files.files[output];
      if (std::find(validated.begin(), validated.end(), text) == validated.end()) {
        const Ran taken = runOn(state, files, {"-console", "-validate", output}, false);
        require(taken.status == 0, "every merged table -validate takes");
        validated.push_back(text);
      }
      merged[order].push_back(text);
    }
    if (orders == 1) {
      statuses[1] = statuses[0];
      merged[1] = merged[0];
    }
    if (!newest) continue;
    // Which input's key column counts depends on which comes first; a merge that leaves
    // none out does not depend on the order at all.
    require((statuses[0] == 0) == (statuses[1] == 0),
            "-newest merges all in either order of the inputs or in neither");
    if (statuses[0] == 0) {
      require(rowsOf(merged[0].front()) == rowsOf(merged[1].front()),
              "-newest gives the same row of every key in either order of the inputs");
    }
  }
  return 0;
}
