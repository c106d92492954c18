// The host's standard output and error: the bytes as they are.
#pragma once

#include "platform/output_stream.h"

namespace orvelt {

class PosixOutputStream : public OutputStream {
 public:
  // Standard output (1) or standard error (2).
  explicit PosixOutputStream(int descriptor);

 protected:
  bool writeBytes(std::string_view bytes, std::string& problem) override;

 private:
  int descriptor_;
};

}  // namespace orvelt
