#include "tests/support/run_on.h"

#include "runtime/report_run_error.h"
#include "runtime/start_run.h"

namespace trovelin {

RunOutcome RunOn(SimulatedDos& dos) {
  const std::size_t before = dos.StandardOutput().size();
  RunOutcome outcome;
  try {
    StartRun(dos);
  } catch (const ProcessEnded& ended) {
    outcome.exit_status = ended.return_code;
  }
  outcome.output = dos.StandardOutput().substr(before);
  return outcome;
}

std::string ReportFor(std::uint8_t number, std::uint16_t offset) {
  return RunErrorReport(RunError{number, ErrorAddress{kCodeSegment, offset}, {}});
}

}  // namespace trovelin
