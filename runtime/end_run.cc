#include "runtime/end_run.h"

#include <cstdlib>

#include "errors/run_error.h"
#include "runtime/key_prompt.h"
#include "runtime/report_run_error.h"

namespace trovelin {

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
  // The folder is another run's to use from here on; the key prompt may
  // wait long.
  frame.dos.UnlockFolders();
  if (number != 0 && frame.InputIsConsole && frame.OutputIsConsole) KeyPrompt(frame.dos);
  if (frame.BreakCheckSaved) frame.dos.SetBreakCheck(frame.SavedBreakCheck);
  if (frame.CriticalErrorHandlerInstalled) {
    frame.dos.SetCriticalErrorHandler(std::move(frame.SavedCriticalErrorHandler));
  }
  frame.dos.Terminate(number);
  std::abort();  // Terminate does not come back
}

}  // namespace trovelin
