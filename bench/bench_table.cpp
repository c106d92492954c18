// The fleet table of -set-from-table: read and check a table of many machines, find its
// last row, and the process's peak memory against the table's size.
// Usage: orvelt_bench_table [rows [reads]]
//        orvelt_bench_table --write <file> <rows>
// Prints one line: rows, file MB, read+check ms (the first read in this process, the best
// and the median of the reads), MB/s at the best, find us, peak MB, the reader's part of the
// peak in MB, and that part against the file's size. With --write, writes the table to the
// file instead and prints the serial number of its last row.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "edit/table.h"

namespace {

constexpr const char* kHeader =
    "SERIAL,OWNERDATA.OWNERNAME,OWNERDATA.DEPARTMENT,OWNERDATA.LOCATION,"
    "OWNERDATA.PHONE_NUMBER,OWNERDATA.OWNERPOSITION,LEASEDATA.LEASE_START_DATE,"
    "LEASEDATA.LEASE_END_DATE,LEASEDATA.LEASE_TERM,LEASEDATA.LEASE_AMOUNT,LEASEDATA.LESSOR,"
    "USERASSETDATA.PURCHASE_DATE,USERASSETDATA.LAST_INVENTORIED,USERASSETDATA.WARRANTY_END,"
    "USERASSETDATA.WARRANTY_DURATION,USERASSETDATA.AMOUNT,USERASSETDATA.ASSET_NUMBER,"
    "PRELOADPROFILE.IMAGEDATE,PRELOADPROFILE.IMAGE,NETWORKCONNECTION.NUMNICS,"
    "NETWORKCONNECTION.GATEWAY,NETWORKCONNECTION.IPADDRESS1,NETWORKCONNECTION.SUBNETMASK1\r\n";
constexpr size_t kRowBytesAtMost = 320;

std::string format(const char* pattern, size_t a, size_t b = 0, size_t c = 0) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, a, b, c);
  return text;
}

std::string date(size_t year, size_t i) {
  return format("%04zu%02zu%02zu", year, 1 + i % 12, 1 + i % 28);
}

// Machine i's cells, as a spreadsheet would hold them: SERIAL and 22 columns of every group
// but USERDEVICE, some with a separator or quotes, some names in UTF-8.
std::vector<std::string> machineCells(size_t i) {
  return {
      format("SN%08zu", i),
      i % 7 == 0   ? format("Smith, Ann %zu", i)
      : i % 5 == 0 ? format("Zo\xC3\xAB M\xC3\xBCller %zu", i)
                   : format("Ann Smith %zu", i),
      i % 10 == 0 ? std::string("R&D \"Labs\"") : std::string("Finance"),
      format("Building %zu, room %zu", i % 40, i % 300),
      format("+1 555 01%05zu", i % 100000),
      i % 3 == 0 ? std::string("Engineer") : std::string("Clerk"),
      date(2023, i),
      date(2026, i),
      format("%zu", 12 + i % 48),
      format("%zu.00", 100 + i % 900),
      i % 4 == 0 ? std::string("Lessor \"North\", Inc.") : std::string("Lessor South"),
      date(2024, i),
      date(2025, i),
      date(2027, i),
      format("%zu", 1 + i % 5),
      format("%zu.50", 500 + i % 1500),
      format("A-%08zu", i),
      date(2024, i + 3),
      format("Image %zu", 1 + i % 9),
      "1",
      format("10.%zu.%zu.1", i / 65536 % 256, i / 256 % 256),
      format("10.%zu.%zu.%zu", i / 65536 % 256, i / 256 % 256, 5 + i % 200),
      "255.255.255.0",
  };
}

// Quoted where the cell needs it, as spreadsheets export.
void appendCell(std::string& text, const std::string& cell) {
  if (cell.find_first_of(",\"\r\n") == std::string::npos) {
    text += cell;
    return;
  }
  text += '"';
  for (char c : cell) {
    text += c;
    if (c == '"') text += '"';
  }
  text += '"';
}

std::string fleetTable(size_t rows) {
  std::string text;
  text.reserve(std::char_traits<char>::length(kHeader) + rows * kRowBytesAtMost);
  text += kHeader;
  for (size_t i = 1; i <= rows; ++i) {
    const std::vector<std::string> cells = machineCells(i);
    for (size_t k = 0; k < cells.size(); ++k) {
      if (k > 0) text += ',';
      appendCell(text, cells[k]);
    }
    text += "\r\n";
  }
  return text;
}

double peakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int writeTable(const char* path, size_t rows) {
  const std::string text = fleetTable(rows);
  std::FILE* file = std::fopen(path, "wb");
  const bool written =
      file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (file == nullptr || std::fclose(file) != 0 || !written) {
    std::fprintf(stderr, "cannot write %s\n", path);
    return 1;
  }
  std::printf("%s\n", machineCells(rows)[0].c_str());
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--write") {
    const size_t rows = std::strtoull(argv[3], nullptr, 10);
    return rows == 0 ? 2 : writeTable(argv[2], rows);
  }
  const size_t rows = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
  const size_t reads = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 11;
  if (rows == 0 || reads == 0) {
    std::fprintf(stderr, "usage: orvelt_bench_table [rows [reads]], both above 0\n");
    return 2;
  }
  const std::string text = fleetTable(rows);
  const double peakBefore = peakMegabytes();
  const std::string lastSerial = machineCells(rows)[0];

  std::vector<double> readMs;
  orvelt::Table table;
  for (size_t i = 0; i < reads; ++i) {
    table = orvelt::Table();
    orvelt::TableProblem problem;
    orvelt::FileBytes bytes(text.size());  // as a file's bytes, moved into the table
    std::copy(text.begin(), text.end(), bytes.data());
    const auto start = Clock::now();
    const bool ok = orvelt::readTable(std::move(bytes), table, problem);
    readMs.push_back(millisecondsSince(start));
    if (!ok || table.rowCount() != rows) {
      std::fprintf(stderr, "table refused: line %d: %s\n", problem.line, problem.what.c_str());
      return 1;
    }
  }
  const double firstMs = readMs.front();
  std::sort(readMs.begin(), readMs.end());

  constexpr int kFinds = 1000;
  orvelt::TableRow row;
  const auto start = Clock::now();
  for (int i = 0; i < kFinds; ++i) {
    if (!table.findRow(lastSerial, row)) return 1;
  }
  const double findUs = millisecondsSince(start) * 1000.0 / kFinds;
  const std::vector<std::string> expected = machineCells(rows);
  const bool rowRight =
      row.line == static_cast<int>(rows) + 1 &&
      std::equal(expected.begin(), expected.end(), row.cells.begin(), row.cells.end(),
                 [](const std::string& e, const auto& c) { return c == e; });
  if (!rowRight) {
    std::fprintf(stderr, "the last row came back wrong (line %d)\n", row.line);
    return 1;
  }

  const double fileMb = static_cast<double>(text.size()) / (1024.0 * 1024.0);
  const double peak = peakMegabytes();
  std::printf("%8zu %9.1f %9.1f %9.1f %9.1f %7.0f %12.2f %9.1f %13.1f %8.2f\n", rows, fileMb,
              firstMs, readMs.front(), readMs[readMs.size() / 2], fileMb * 1000.0 / readMs.front(),
              findUs, peak, peak - peakBefore, (peak - peakBefore) / fileMb);
  return 0;
}
