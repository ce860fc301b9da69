// StartRun: the entry of the process.
//
// In order: the DOS version (below 2: the end, silently; below 2.10: "Requires
// DOS 2.10 or later"; both end with status 1), the program's data cleared,
// the "NO87=" entry of the environment (a value that is not blank is written
// to standard output with CR LF), the critical-error callback, the console
// flags, break checking off, the string space, one ImportRun, and EndRun
// with 0. A RunError ends the run through ReportRunError and EndRun with its
// number. Never returns.
#ifndef TROVELIN_RUNTIME_START_RUN_H_
#define TROVELIN_RUNTIME_START_RUN_H_

#include "import/import_run.h"
#include "platform/dos.h"

namespace trovelin {

[[noreturn]] void StartRun(Dos& dos, const ImportOptions& options = {});

}  // namespace trovelin

#endif  // TROVELIN_RUNTIME_START_RUN_H_
