// CheckRun: what `trovelin --check` does: the import run itself, over a
// DryRunDos (platform/dry_run_dos.h) that reads the real files and keeps
// every change in memory, so that what it foresees is what the run does,
// and the folder is left as it was: no file made, none changed, no lock
// held at the end.
//
// Standard output gets, one line each in the diagnostics' form, every
// finding of the list in the order of the file (import/list_findings.h),
// then one of:
//   trovelin: address.csv: 37 contacts would be imported into addrbook.nv (2 skipped, 3 already in
//   the book) trovelin: the run would end with 5 "Illegal function call" at 1C4F:00E6 (split the
//   contact lines): address.csv:7: no comma in the line trovelin: the run would end with 14 "Out of
//   string space" at 1C4F:005E (copy: read a line of addrbook.nv): the book and the list need
//   61,240 bytes of 58,090
// For 14 and 7 the need is found by runs with more room, the least with
// which the run gets past the string space. The process ends with the
// error number when the run would fail; otherwise with kWrongEntriesStatus
// when the run would append entries and a finding weighs kWrongEntries
// (import/list_findings.h: the last line then says how many), else 0.
// Standard error gets nothing of the run's notes. Never returns.
#ifndef TROVELIN_RUNTIME_CHECK_RUN_H_
#define TROVELIN_RUNTIME_CHECK_RUN_H_

#include <cstdint>

#include "platform/dos.h"
#include "runtime/command_line.h"

namespace trovelin {

// The status of a check whose run would go through but append entries that
// are not what the list meant. No run error has this number.
inline constexpr int kWrongEntriesStatus = 1;

// Checks with a string space of `capacity` bytes. REQUIRES: start-up done
// up to the DOS version checks.
[[noreturn]] void CheckRun(Dos& dos, std::uint32_t capacity, const RunOptions& options);

}  // namespace trovelin

#endif  // TROVELIN_RUNTIME_CHECK_RUN_H_
