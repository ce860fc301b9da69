// FailureDiagnostic: the line on standard error that goes with a failure
// report, for failures that did not bring a line of their own.
//
// The line names the file and the step from the call site in force (the
// import run's call sites, import/call_sites.h), then says why: the
// platform's own words for its last failed call when the number comes from
// a refused or failed file call, else the message of the number. Failures
// of the string space say which pass ran out and that the book is
// unchanged; 68 says that the current folder cannot be found; a missing
// address book names the folder and says how to start a book. Examples,
// without the "trovelin: " prefix:
//   address.csv: cannot open for reading: No such file or directory
//   tmpaddr.txt: cannot open for writing in /home/ann/contacts: Permission denied
//   out of string space while copying addrbook.nv back; the book is unchanged
#ifndef TROVELIN_RUNTIME_FAILURE_DIAGNOSTIC_H_
#define TROVELIN_RUNTIME_FAILURE_DIAGNOSTIC_H_

#include <string>
#include <string_view>

#include "errors/run_error.h"

namespace trovelin {

// Whether the line for `error` names the folder: a refusal of an open that
// may create a file, when the file does not exist, so that the folder may be
// at fault (no right to make a name in it, no room for one); and a missing
// address book, so that the user sees where the run looked for it.
bool FailureNamesTheFolder(const RunError& error, bool file_exists);

// The text of the line for `error` (without the prefix), given the
// platform's reason for its last failed call (empty when it has none),
// whether the file that the failed step works on exists, and, for a line
// that names the folder, how the current folder is shown (empty when it
// cannot be told: "the current folder"). A refused open that may create a
// file is said to lie with the folder only when the file does not exist.
std::string FailureDiagnostic(const RunError& error, std::string_view platform_reason,
                              bool file_exists = false, std::string_view folder = {});

// The name of the file that the failed step of `error` works on
// ("tmpaddr.txt"); empty before the first step.
std::string_view FailureFile(const RunError& error);

}  // namespace trovelin

#endif  // TROVELIN_RUNTIME_FAILURE_DIAGNOSTIC_H_
