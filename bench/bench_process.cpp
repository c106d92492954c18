// A whole process, timed: runs a command a number of times, one after another, and prints
// the wall time of the first run (a fresh process, nothing of it warm but the page cache),
// the best run, and the largest peak memory (resident set) of any run.
// Usage: orvelt_bench_process <runs> <program> [arguments...]
// Prints one line: first ms, best ms, peak KB. Standard output and error of the command are
// discarded; a run that does not end in exit status 0 or 13 is an error.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;

// -check answers 13 when the area differs from what it would write: a finished run too.
bool finished(int status) {
  return WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 13);
}

}  // namespace

int main(int argc, char** argv) {
  const long runs = argc > 2 ? std::strtol(argv[1], nullptr, 10) : 0;
  if (runs <= 0) {
    std::fprintf(stderr, "usage: orvelt_bench_process <runs> <program> [arguments...]\n");
    return 2;
  }
  double first = 0, best = 0;
  long peak = 0;
  for (long run = 0; run < runs; ++run) {
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      execvp(argv[2], argv + 2);
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !finished(status)) {
      std::fprintf(stderr, "orvelt_bench_process: %s did not finish (status %d)\n", argv[2],
                   status);
      return 1;
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    first = run == 0 ? ms : first;
    best = run == 0 ? ms : std::min(best, ms);
    peak = std::max(peak, usage.ru_maxrss);  // kilobytes on Linux
  }
  std::printf("%.2f %.2f %ld\n", first, best, peak);
  return 0;
}
