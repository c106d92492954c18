// A C stdio file that closes itself on every way out of its scope, also when a run unwinds.
// The one holder of the machine files, the log, the export and the input files.
#pragma once

#include <cstdio>
#include <memory>

namespace orvelt {

struct StdioFileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

using StdioFile = std::unique_ptr<std::FILE, StdioFileCloser>;

}  // namespace orvelt
