// DryAttempt: the import run as StartRun makes it, from the folder lock to
// the last close, over a DryRunDos (platform/dry_run_dos.h) of the real
// Dos: it reads the real files and keeps every change in memory, so that
// what it comes to know is what the run would do, and no file is changed.
// Its notes are kept in the DryRunDos's diagnostics, not written.
#ifndef TROVELIN_RUNTIME_DRY_ATTEMPT_H_
#define TROVELIN_RUNTIME_DRY_ATTEMPT_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "errors/run_error.h"
#include "import/import_run.h"
#include "import/import_tables.h"
#include "linefile/channel_table.h"
#include "platform/dos.h"
#include "platform/dry_run_dos.h"
#include "text/string_space.h"

namespace trovelin {

// One run over its own DryRunDos, with what it came to know.
struct DryAttempt {
  DryAttempt(Dos& real, std::uint32_t capacity)
      : dos(real), space(capacity), channels(dos, space, real.Version()) {}

  DryRunDos dos;
  StringSpace space;
  ChannelTable channels;
  ImportTables tables;
  ImportSummary summary;
  std::optional<RunError> failure;  // the last one, when the run failed
  std::string failure_text;         // the line that the run would write with it
};

// The folder locks of an attempt: taken and given up at its end, or those
// of a run that holds the current folder's lock already and goes on after
// the attempt (the lock of a linked book's folder then stays held too).
enum class AttemptLocks { kTakeAndGiveUp, kHeldAlready };

// Runs the import over a DryRunDos of `real` with a string space of
// `capacity` bytes and `options`. The critical-error handler of `real` is
// as it was afterwards.
std::unique_ptr<DryAttempt> TryDry(Dos& real, std::uint32_t capacity, const ImportOptions& options,
                                   AttemptLocks locks = AttemptLocks::kTakeAndGiveUp);

}  // namespace trovelin

#endif  // TROVELIN_RUNTIME_DRY_ATTEMPT_H_
