// The initialize command (INIT, INITIALIZE): an area that holds the header alone.
#include "app/commands.h"
#include "app/run.h"

namespace orvelt {

// Nothing is read: every group is absent and areaLength is 16, so the image holds the
// header alone. Arguments after the command are ignored.
void runInitialize(Run& run, const Arguments&, size_t) {
  buildAreaImage(run.area);
  run.completeWrite("Are you sure you want to (re-)initialize contests?", BoxYesNo);
}

}  // namespace orvelt
