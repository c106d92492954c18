// The inputs of -merge-tables for bench/run.sh: a folder of one-row files, as machines write
// them with -output-table, or a folder of tables of many rows.
// Usage: orvelt_bench_merge rows <folder> <files>
//        orvelt_bench_merge tables <folder> <tables> <rows of each>
// Machines are of three kinds, with other groups, USERDEVICE names and NUMNICS, so that
// the merged table has the union of their columns; every key is another machine's.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "present/table_text.h"

namespace {

std::string format(const char* pattern, size_t a, size_t b = 0) {
  char text[80];
  std::snprintf(text, sizeof text, pattern, a, b);
  return text;
}

struct Row {
  std::vector<std::string> header;
  std::vector<std::string> cells;

  void add(const char* column, std::string cell) {
    header.emplace_back(column);
    cells.push_back(std::move(cell));
  }
};

// Machine i as -output-table writes it: the export's columns of its groups.
Row machineRow(size_t i) {
  Row row;
  row.add("SERIAL", format("SN%08zu", i));
  switch (i % 3) {
    case 0:
      row.add("OWNERDATA.OWNERNAME", format("Smith, Ann %zu", i));
      row.add("OWNERDATA.LOCATION", format("Building %zu, room %zu", i % 40, i % 300));
      row.add("USERDEVICE.Room", format("%zu.%zu", i % 9, i % 31));
      row.add("NETWORKCONNECTION.NUMNICS", "1");
      row.add("NETWORKCONNECTION.IPADDRESS1", format("10.%zu.%zu.5", i / 256 % 256, i % 256));
      row.add("NETWORKCONNECTION.SUBNETMASK1", "255.255.0.0");
      break;
    case 1:
      row.add("LEASEDATA.LEASE_START_DATE", format("2024%02zu%02zu", 1 + i % 12, 1 + i % 28));
      row.add("LEASEDATA.LEASE_TERM", "36");
      row.add("USERDEVICE.Desk", format("D-%zu", i % 500));
      row.add("USERDEVICE.Room", format("%zu.%zu", i % 9, i % 31));
      row.add("NETWORKCONNECTION.NUMNICS", "2");
      row.add("NETWORKCONNECTION.GATEWAY", "10.0.0.1");
      row.add("NETWORKCONNECTION.IPADDRESS1", format("10.%zu.%zu.5", i / 256 % 256, i % 256));
      row.add("NETWORKCONNECTION.IPADDRESS2", format("10.%zu.%zu.6", i / 256 % 256, i % 256));
      row.add("NETWORKCONNECTION.SUBNETMASK1", "255.255.0.0");
      row.add("NETWORKCONNECTION.SUBNETMASK2", "255.255.0.0");
      break;
    default:
      row.add("OWNERDATA.OWNERNAME", format("Carl \"C\" %zu", i));
      row.add("USERASSETDATA.ASSET_NUMBER", format("A-%08zu", i));
      row.add("PRELOADPROFILE.IMAGE", "Win11 24H2");
      row.add("USERDEVICE.Phone", format("+1 555 01%05zu", i % 100000));
      break;
  }
  return row;
}

bool writeFile(const std::string& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  const bool written =
      file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (file == nullptr || std::fclose(file) != 0 || !written) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

std::string withByteOrderMark(const Row& row) {
  std::string text(orvelt::kTableByteOrderMark);
  orvelt::appendTableLine(text, row.header);
  orvelt::appendTableLine(text, row.cells);
  return text;
}

// A table of `rows` machines from `first` on: all of one kind's header, each row its own.
std::string tableOf(size_t first, size_t rows) {
  std::string text(orvelt::kTableByteOrderMark);
  orvelt::appendTableLine(text, machineRow(first).header);
  for (size_t i = first; i < first + rows; i += 3) {
    orvelt::appendTableLine(text, machineRow(i).cells);
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "rows" && argc == 4) {
    const size_t files = std::strtoull(argv[3], nullptr, 10);
    for (size_t i = 1; i <= files; ++i) {
      if (!writeFile(std::string(argv[2]) + format("/PC%06zu.csv", i),
                     withByteOrderMark(machineRow(i)))) {
        return 1;
      }
    }
    return 0;
  }
  if (what == "tables" && argc == 5) {
    const size_t tables = std::strtoull(argv[3], nullptr, 10);
    const size_t rows = std::strtoull(argv[4], nullptr, 10);
    // Each table of one kind of machine, so that its header fits all its rows.
    for (size_t t = 0; t < tables; ++t) {
      const size_t first = 1 + t % 3 + t / 3 * 3 * rows;
      if (!writeFile(std::string(argv[2]) + format("/table%02zu.csv", t),
                     tableOf(first, 3 * rows))) {
        return 1;
      }
    }
    return 0;
  }
  std::fprintf(stderr,
               "usage: orvelt_bench_merge rows <folder> <files>\n"
               "       orvelt_bench_merge tables <folder> <tables> <rows of each>\n");
  return 2;
}
