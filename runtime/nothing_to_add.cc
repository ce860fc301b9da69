#include "runtime/nothing_to_add.h"

#include <memory>
#include <optional>
#include <string>

#include "errors/diagnostic.h"
#include "exports/encoding_guess.h"
#include "import/import_run.h"
#include "runtime/dry_attempt.h"
#include "runtime/run_summary.h"

namespace trovelin {
namespace {

// The look ahead's calls, bracketed also when it ends the process.
class LookAhead {
 public:
  explicit LookAhead(Dos& dos) : dos_(dos) { dos_.LookingAhead(true); }
  ~LookAhead() { dos_.LookingAhead(false); }
  LookAhead(const LookAhead&) = delete;
  LookAhead& operator=(const LookAhead&) = delete;

 private:
  Dos& dos_;
};

}  // namespace

bool NothingToAdd(Dos& dos, std::uint32_t capacity, const RunOptions& options) {
  std::optional<LookAhead> looking(dos);
  std::unique_ptr<DryAttempt> ahead = TryDry(dos, capacity,
                                             {.new_only = options.new_only,
                                              .keep_files_when_nothing_added = true,
                                              .stop_before_write_back = true,
                                              .name_encoding = NameOfTextEncoding},
                                             AttemptLocks::kHeldAlready);
  const bool nothing = !ahead->failure && ahead->summary.nothing_added;
  std::string notes;
  std::string summary;
  if (nothing) {
    // The book is not written back, with CR LF or otherwise.
    notes = ahead->dos.diagnostics();
    const std::string written_back = DiagnosticLine(kBookLineFeedEndsNote);
    if (const std::size_t at = notes.find(written_back); at != std::string::npos) {
      notes.erase(at, written_back.size());
    }
    if (options.verbose) {
      summary = RunSummaryLine(ahead->summary, ahead->tables, ahead->space, options.new_only);
    }
  }
  // The files that the look held are let go without a device failure
  // raised: the run meets any failure of them again by itself.
  CriticalErrorHandler saved = dos.SetCriticalErrorHandler({});
  ahead.reset();
  dos.SetCriticalErrorHandler(std::move(saved));
  looking.reset();
  if (!nothing) return false;
  if (NotesShown()) dos.DiagnosticOutput(notes);
  WriteDiagnostic(dos, std::string("address.csv: nothing to add; addrbook.nv and tmpaddr.txt are "
                                   "left as they are") +
                           (options.backup ? ", and no backup is made" : ""));
  if (options.verbose) WriteDiagnostic(dos, summary, LineKind::kAsked);
  return true;
}

}  // namespace trovelin
