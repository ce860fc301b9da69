/*
 * Remembers how much output the simulated machine already holds, runs until ProcessEnded is
 * thrown, and keeps the return code and the output added since.
 */
#include "tests/support/run_on.h"

#include "runtime/start_run.h"

namespace trovelin {

RunOutcome RunOn(SimulatedDos& dos, const ImportOptions& options) {
  const std::size_t before = dos.StandardOutput().size();
  RunOutcome outcome;
  try {
    StartRun(dos, options);
  } catch (const ProcessEnded& ended) {
    outcome.exit_status = ended.return_code;
  }
  outcome.output = dos.StandardOutput().substr(before);
  return outcome;
}

}  // namespace trovelin
