/*
 * Runs the import against in-memory changes and hands back the whole attempt, failed or not. A
 * RunError or lack of memory during the import is recorded in the attempt, and the closing,
 * unlocking and handler restoring still follow.
 */
#include "runtime/dry_attempt.h"

#include <new>
#include <utility>

#include "errors/error_address.h"
#include "runtime/device_error_handler.h"
#include "runtime/report_run_error.h"
#include "runtime/start_run.h"

namespace trovelin {
namespace {

void Fail(DryAttempt& attempt, const RunError& failure) {
  attempt.failure = failure;
  attempt.failure_text = FailureText(attempt.dos, failure);
}

}  // namespace

std::unique_ptr<DryAttempt> TryDry(Dos& real, std::uint32_t capacity, const ImportOptions& options,
                                   AttemptLocks locks) {
  auto attempt = std::make_unique<DryAttempt>(real, capacity);
  EnterCallSite(0);
  CriticalErrorHandler saved =
      attempt->dos.SetCriticalErrorHandler(DeviceErrorHandler(attempt->dos, attempt->channels));
  try {
    if (locks == AttemptLocks::kTakeAndGiveUp) LockCurrentFolder(attempt->dos);
    ImportRun(attempt->channels, attempt->tables, options, attempt->summary);
  } catch (const RunError& failure) {
    Fail(*attempt, failure);
  } catch (const std::bad_alloc&) {
    Fail(*attempt, RunError{error::kOutOfMemory, CurrentErrorAddress(), {}});
  }
  // A failed close throws, is recorded over any earlier failure, and the closing starts again for
  // the channels still open.
  for (;;) {
    try {
      attempt->channels.CloseAllChannels();
      break;
    } catch (const RunError& failure) {
      Fail(*attempt, failure);
    }
  }
  if (locks == AttemptLocks::kTakeAndGiveUp) attempt->dos.UnlockFolders();
  // The installed handler refers to the attempt's dos and channels, so it is replaced before the
  // caller can destroy them.
  attempt->dos.SetCriticalErrorHandler(std::move(saved));
  return attempt;
}

}  // namespace trovelin
