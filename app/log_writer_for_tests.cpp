// Test support: one of several processes appending to one log at once.
//   orvelt_log_writer <log> <writer> <events>
// Each event names its writer and number, so that a test can tell that every line is whole
// and none is lost. The status is 1 when the log could not be opened or written.
#include <cstdio>
#include <string>

#include "app/run_log.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: orvelt_log_writer <log> <writer> <events>\n", stderr);
    return 2;
  }
  orvelt::RunLog log;
  std::string problem;
  if (log.open(orvelt::systemFiles(), orvelt::systemClock(), {argv[1], argv[1]}, problem) !=
      orvelt::LogFile::Open::Opened) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return 1;
  }
  const int events = std::stoi(argv[3]);
  // Long enough that a torn write would show.
  const std::string filler(200, 'x');
  for (int i = 0; i < events; ++i) {
    log.event("event",
              std::string("writer ") + argv[2] + " event " + std::to_string(i) + " " + filler);
  }
  if (log.failed()) std::fprintf(stderr, "%s\n", log.problem().c_str());
  return log.failed() ? 1 : 0;
}
