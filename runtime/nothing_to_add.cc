#include "runtime/nothing_to_add.h"

#include <memory>
#include <optional>
#include <string>

#include "errors/diagnostic.h"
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
  const std::unique_ptr<DryAttempt> ahead = TryDry(dos, capacity,
                                                   {.new_only = options.new_only,
                                                    .keep_files_when_nothing_added = true,
                                                    .stop_before_write_back = true},
                                                   AttemptLocks::kHeldAlready);
  looking.reset();
  if (ahead->failure || !ahead->summary.nothing_added) return false;
  // The book is not written back, with CR LF or otherwise.
  std::string notes = ahead->dos.diagnostics();
  const std::string written_back = DiagnosticLine(kBookLineFeedEndsNote);
  if (const std::size_t at = notes.find(written_back); at != std::string::npos) {
    notes.erase(at, written_back.size());
  }
  if (NotesShown()) dos.DiagnosticOutput(notes);
  WriteDiagnostic(dos, std::string("address.csv: nothing to add; addrbook.nv and tmpaddr.txt are "
                                   "left as they are") +
                           (options.backup ? ", and no backup is made" : ""));
  if (options.verbose) {
    WriteDiagnostic(dos,
                    RunSummaryLine(ahead->summary, ahead->tables, ahead->space, options.new_only),
                    LineKind::kAsked);
  }
  return true;
}

}  // namespace trovelin
