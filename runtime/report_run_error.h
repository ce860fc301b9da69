// ReportRunError: the one-line report of a failure on standard output.
//
// The report is CR LF, the message of the number, " in ", "module ", the
// module name TROVELIN, " at address ", the segment and the offset as four
// upper-case hexadecimal digits each with ":" between them, and CR LF.
#ifndef TROVELIN_RUNTIME_REPORT_RUN_ERROR_H_
#define TROVELIN_RUNTIME_REPORT_RUN_ERROR_H_

#include <string>
#include <string_view>

#include "errors/run_error.h"
#include "platform/dos.h"

namespace trovelin {

// The name of the import run's code, always written whole.
inline constexpr std::string_view kModuleName = "TROVELIN";

// The address of `error` as the report gives it: "1C4F:0025".
std::string ErrorAddressText(const ErrorAddress& address);

// The bytes of the report of `error`.
std::string RunErrorReport(const RunError& error);

// The text of the line on standard error that goes with the report of
// `error` (without "trovelin: "): the error's own diagnostic when it has
// one, otherwise the line that FailureDiagnostic composes from its call
// site, its number and the platform's reason for its last failed call.
std::string FailureText(Dos& dos, const RunError& error);

// Writes the report of `error` through ConsoleWrite, then one line on
// standard error: the error's own diagnostic when it has one, otherwise the
// line that FailureDiagnostic composes from its call site, its number and
// the platform's reason for its last failed call.
void ReportRunError(Dos& dos, const RunError& error);

}  // namespace trovelin

#endif  // TROVELIN_RUNTIME_REPORT_RUN_ERROR_H_
