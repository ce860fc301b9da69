/*
 * Rehearses an import and reports how it would go. Try makes one complete attempt over its own
 * DryRunDos, string space and channels, and returns it with its tables and any failure. CheckRun
 * makes a first attempt with the real capacity and, if that runs out of room, further ones to find
 * the least capacity that is enough. Only then does it write the findings and the closing line,
 * through the real Dos rather than an attempt's.
 */
#include "runtime/check_run.h"

#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "errors/diagnostic.h"
#include "errors/error_address.h"
#include "errors/run_error.h"
#include "exports/encoding_guess.h"
#include "import/book_contacts.h"
#include "import/call_sites.h"
#include "import/import_run.h"
#include "import/list_findings.h"
#include "linefile/channel_table.h"
#include "platform/dry_run_dos.h"
#include "runtime/device_error_handler.h"
#include "runtime/report_run_error.h"
#include "runtime/start_run.h"
#include "text/string_space.h"

namespace trovelin {
namespace {

// The most room a run with more room is given to find what it needs.
constexpr std::uint32_t kMostRoom = 0x7FFFFFFF;

// One run over its own DryRunDos, with what it came to know.
struct Attempt {
  // Members are built in the order of their declaration, so `dos` and `space` must stay declared
  // before `channels`, which is built from them.
  Attempt(Dos& real, std::uint32_t capacity)
      : dos(real), space(capacity), channels(dos, space, real.Version()) {}

  DryRunDos dos;
  StringSpace space;
  ChannelTable channels;
  ImportTables tables;
  ImportSummary summary;
  std::optional<RunError> failure;
  std::string failure_text;  // the line that the run would write with it
};

void Fail(Attempt& attempt, const RunError& failure) {
  attempt.failure = failure;
  attempt.failure_text = FailureText(attempt.dos, failure);
}

// The run as StartRun makes it, from the lock to the last close.
std::unique_ptr<Attempt> Try(Dos& real, std::uint32_t capacity, bool new_only) {
  auto attempt = std::make_unique<Attempt>(real, capacity);
  // The call site belongs to no attempt, so it is set back before each one; a failure's address is
  // taken from it.
  EnterCallSite(0);
  CriticalErrorHandler saved =
      attempt->dos.SetCriticalErrorHandler(DeviceErrorHandler(attempt->dos, attempt->channels));
  try {
    LockCurrentFolder(attempt->dos);
    ImportRun(attempt->channels, attempt->tables,
              {.new_only = new_only, .name_encoding = NameOfTextEncoding}, attempt->summary);
  } catch (const RunError& failure) {
    Fail(*attempt, failure);
  } catch (const std::bad_alloc&) {
    Fail(*attempt, RunError{error::kOutOfMemory, CurrentErrorAddress(), {}});
  }
  // Closing can fail as well. The loop calls again until a call returns without a failure, and a
  // later failure replaces the one noted before it, so the last one is reported.
  for (;;) {
    try {
      attempt->channels.CloseAllChannels();
      break;
    } catch (const RunError& failure) {
      Fail(*attempt, failure);
    }
  }
  attempt->dos.UnlockFolders();
  attempt->dos.SetCriticalErrorHandler(std::move(saved));
  return attempt;
}

// Any other failure counts as having had room enough, so the search below looks for the capacity
// that gets past the string space, not for a run that succeeds.
bool RanOutOfRoom(const Attempt& attempt) {
  return attempt.failure && (attempt.failure->number == error::kOutOfStringSpace ||
                             attempt.failure->number == error::kOutOfMemory);
}

std::string_view StepAt(std::uint16_t offset) {
  const CallSiteDescription* described = CallSiteAt(offset);
  return described != nullptr ? described->step : "start-up";
}

void Say(Dos& dos, std::string_view text) {
  const std::string line = DiagnosticLine(text);
  dos.Write(kStandardOutput, std::span<const std::uint8_t>(
                                 reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
}

// REQUIRES: `attempt.failure` is set. `why` closes the line, after the number, the message, the
// address and the step.
std::string WouldEnd(const Attempt& attempt, std::string_view why) {
  const RunError& failure = *attempt.failure;
  std::string text = "the run would end with " + std::to_string(failure.number) + " \"";
  text += failure.Message();
  text += "\" at " + ErrorAddressText(failure.address) + " (";
  text += StepAt(failure.address.offset);
  text += "): ";
  text += why;
  return text;
}

}  // namespace

void CheckRun(Dos& dos, std::uint32_t capacity, const RunOptions& options) {
  std::unique_ptr<Attempt> run = Try(dos, capacity, options.new_only);
  // The list as far as a run with room enough loads it: a run that runs out
  // of room may stop before it.
  std::unique_ptr<Attempt> roomy;
  std::optional<std::uint32_t> need;
  if (RanOutOfRoom(*run)) {
    roomy = Try(dos, kMostRoom, options.new_only);
    if (!RanOutOfRoom(*roomy)) {
      // A bisection that keeps `low` too small and `high` large enough until they are neighbours.
      // With a capacity of 58,090 and a need of 61,240 it ends at low 61,239 and high 61,240,
      // after about 31 complete attempts. It relies on more room never being worse than less.
      std::uint32_t low = capacity;    // too little
      std::uint32_t high = kMostRoom;  // enough
      while (high - low > 1) {
        const std::uint32_t middle = low + (high - low) / 2;
        (RanOutOfRoom(*Try(dos, middle, options.new_only)) ? low : high) = middle;
      }
      need = high;
    }
  }
  const Attempt& loaded = roomy ? *roomy : *run;
  const ListFindings found = FindInList(loaded.tables, loaded.summary, options.new_only);
  for (const std::string& line : found.lines) Say(dos, line);
  // Without a failure no roomy attempt was made, so `loaded` and `run` are the same attempt here.
  if (!run->failure) {
    const std::size_t in_book = found.compared.in_book.size();
    std::string text = "address.csv: " + std::to_string(run->summary.entries) +
                       (run->summary.entries == 1 ? " contact" : " contacts") +
                       " would be imported into addrbook.nv (" +
                       std::to_string(found.without_email) + " skipped, " +
                       std::to_string(in_book) + " already in the book";
    if (options.new_only) {
      text += " and " + std::to_string(found.compared.repeated.size()) + " repeated left out";
    }
    Say(dos, text + ")");
    dos.Terminate(0);
  }
  std::string why = run->failure_text;
  // The failure text of the first attempt gives way to the room needed. `need` is unset when even
  // the attempt with kMostRoom ran out.
  if (RanOutOfRoom(*run)) {
    why = need ? "the book and the list need " + WithCommas(*need) + " bytes of " +
                     WithCommas(capacity)
               : "the book and the list need more than " + WithCommas(kMostRoom) + " bytes";
  }
  Say(dos, WouldEnd(*run, why));
  dos.Terminate(run->failure->number);
  std::abort();  // Terminate does not come back
}

}  // namespace trovelin
