// The version command: the project's version and the words beyond the usage text.
#include "app/commands.h"
#include "app/run.h"
#include "orvelt_version.h"

namespace orvelt {

void runVersion(Run& run, const Arguments&, size_t) {
  run.inform(std::string("Orvelt ") + kOrveltVersion + "\nBeyond the usage text: " +
             wordsBeyondUsage() + "; see the README and the administrators' guide.");
}

}  // namespace orvelt
