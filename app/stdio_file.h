// A C stdio file that closes itself when a run unwinds.
#pragma once

#include <cstdio>
#include <memory>

namespace orvelt {

struct StdioFileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

using StdioFile = std::unique_ptr<std::FILE, StdioFileCloser>;

}  // namespace orvelt
