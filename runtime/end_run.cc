#include "runtime/end_run.h"

#include <cstdlib>
#include <string>

#include "errors/diagnostic.h"
#include "errors/run_error.h"
#include "runtime/key_prompt.h"
#include "runtime/report_run_error.h"

namespace trovelin {
namespace {

// A signal that came during the run did not stop it: the user, who may
// think the import cancelled, reads what became of it.
void SayHeldSignals(Dos& dos, ErrorNumber number) {
  const std::string outcome = number == 0
                                  ? "the import is done"
                                  : "it failed with error " + std::to_string(number) + " (above)";
  for (const std::string& signal : dos.HeldSignals()) {
    const bool break_key = signal != "SIGTERM" && signal != "SIGHUP";
    std::string line = signal;
    line += break_key ? " during the run: a run does not stop halfway; it went on to its end, and "
                      : " once the new address book was in place: the run went on to its end, and ";
    line += outcome;
    WriteDiagnostic(dos, line, LineKind::kFailure);
  }
}

}  // namespace

void EndRun(RunFrame& frame, ErrorNumber number) {
  if (frame.channels != nullptr) {
    // Each failed close releases its channel (or, after a device failure
    // that releases nothing, is tried once more), so this ends.
    for (;;) {
      try {
        frame.channels->CloseAllChannels();
        break;
      } catch (const RunError& failure) {
        ReportRunError(frame.dos, failure);
        number = failure.number;
      }
    }
  }
  SayHeldSignals(frame.dos, number);
  // The folder is another run's to use from here on; the key prompt may
  // wait long.
  frame.dos.UnlockFolders();
  if (number != 0 && frame.input_is_console && frame.output_is_console) KeyPrompt(frame.dos);
  if (frame.saved_break_check.has_value()) frame.dos.SetBreakCheck(*frame.saved_break_check);
  if (frame.critical_error_handler_installed) {
    frame.dos.SetCriticalErrorHandler(std::move(frame.saved_critical_error_handler));
  }
  frame.dos.Terminate(number);
  std::abort();  // Terminate does not come back
}

}  // namespace trovelin
