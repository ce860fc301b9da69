// RunSummary: the one line that --verbose adds on standard error after a
// run that went through:
//   trovelin: 12 contacts imported into addrbook.nv, 3 already there; 312 entries, 71 % of the
//   string space
// "already there": the imported contacts that the book held already, or
// with --new-only those left out for it; the entries: those of the book
// after the run (a "Name:" line, then an "Email:" line); the string space:
// the room that the run's texts took at its end, in whole percent of the
// string space, rounded down.
#ifndef TROVELIN_RUNTIME_RUN_SUMMARY_H_
#define TROVELIN_RUNTIME_RUN_SUMMARY_H_

#include <string>

#include "import/import_run.h"
#include "import/import_tables.h"
#include "text/string_space.h"

namespace trovelin {

std::string RunSummaryLine(const ImportSummary& summary, const ImportTables& tables,
                           const StringSpace& space, bool new_only);

}  // namespace trovelin

#endif  // TROVELIN_RUNTIME_RUN_SUMMARY_H_
