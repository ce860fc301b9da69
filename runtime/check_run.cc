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
#include "runtime/dry_attempt.h"
#include "runtime/report_run_error.h"
#include "runtime/start_run.h"
#include "text/string_space.h"

namespace trovelin {
namespace {

// The most room a run with more room is given to find what it needs.
constexpr std::uint32_t kMostRoom = 0x7FFFFFFF;

// The run as StartRun makes it.
ImportOptions AsTheRun(const RunOptions& options) {
  return {.new_only = options.new_only,
          .keep_files_when_nothing_added = true,
          .name_encoding = NameOfTextEncoding};
}

bool RanOutOfRoom(const DryAttempt& attempt) {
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

std::string WouldEnd(const DryAttempt& attempt, std::string_view why) {
  const RunError& failure = *attempt.failure;
  std::string text = "the run would end with " + std::to_string(failure.number) + " \"";
  text += failure.Message();
  text += "\" at " + ErrorAddressText(failure.address) + " (";
  text += StepAt(failure.address.offset);
  text += "): ";
  text += why;
  return text;
}

// Says what a run that goes through would do; true when its entries would
// be wrong. A run that appends nothing changes nothing, however wrong the
// list.
bool SayWouldImport(Dos& dos, const ImportSummary& summary, const ListFindings& found,
                    bool new_only) {
  const std::size_t in_book = found.compared.in_book.size();
  std::string text = "address.csv: " + std::to_string(summary.entries) +
                     (summary.entries == 1 ? " contact" : " contacts") +
                     " would be imported into addrbook.nv (" + std::to_string(found.without_email) +
                     " skipped, " + std::to_string(in_book) + " already in the book";
  if (new_only) {
    text += " and " + std::to_string(found.compared.repeated.size()) + " repeated left out";
  }
  text += ")";
  if (summary.nothing_added) text += "; nothing to add: the run would change no file";
  const bool wrong = found.wrong_entries != 0 && summary.entries != 0;
  if (wrong) {
    text += "; " + std::to_string(found.wrong_entries) +
            (found.wrong_entries == 1 ? " finding means" : " findings mean") +
            " wrong entries, so the status is 1";
  }
  Say(dos, text);
  return wrong;
}

}  // namespace

void CheckRun(Dos& dos, std::uint32_t capacity, const RunOptions& options) {
  std::unique_ptr<DryAttempt> run = TryDry(dos, capacity, AsTheRun(options));
  // The list as far as a run with room enough loads it: a run that runs out
  // of room may stop before it.
  std::unique_ptr<DryAttempt> roomy;
  std::optional<std::uint32_t> need;
  if (RanOutOfRoom(*run)) {
    roomy = TryDry(dos, kMostRoom, AsTheRun(options));
    if (!RanOutOfRoom(*roomy)) {
      std::uint32_t low = capacity;    // too little
      std::uint32_t high = kMostRoom;  // enough
      while (high - low > 1) {
        const std::uint32_t middle = low + (high - low) / 2;
        (RanOutOfRoom(*TryDry(dos, middle, AsTheRun(options))) ? low : high) = middle;
      }
      need = high;
    }
  }
  const DryAttempt& loaded = roomy ? *roomy : *run;
  const ListFindings found = FindInList(loaded.tables, loaded.summary, options.new_only);
  for (const std::string& line : found.lines) Say(dos, line);
  if (!run->failure) {
    const bool wrong = SayWouldImport(dos, run->summary, found, options.new_only);
    dos.Terminate(wrong ? kWrongEntriesStatus : 0);
  }
  std::string why = run->failure_text;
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
