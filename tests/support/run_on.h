// RunOn: one whole run of the program on a simulated DOS, from StartRun to
// the end of the process, as a test sees it.
#ifndef TROVELIN_TESTS_SUPPORT_RUN_ON_H_
#define TROVELIN_TESTS_SUPPORT_RUN_ON_H_

#include <string>

#include "import/import_run.h"
#include "tests/support/simulated_dos.h"

namespace trovelin {

struct RunOutcome {
  int exit_status = -1;  // the return code given to Terminate
  std::string output;    // what the run wrote to standard output
};

// Runs StartRun on `dos` until it terminates. Standard output is captured
// from the start of this run only.
RunOutcome RunOn(SimulatedDos& dos, const ImportOptions& options = {});

}  // namespace trovelin

#endif  // TROVELIN_TESTS_SUPPORT_RUN_ON_H_
