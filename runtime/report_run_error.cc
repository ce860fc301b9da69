/*
 * Turns a failed run's error into text, a report for standard output and a diagnostic for standard
 * error. ReportRunError writes both, the report first, and leaves ending the run to its caller.
 * FailureText asks the platform about the failed file only when the error brings no diagnostic of
 * its own.
 */
#include "runtime/report_run_error.h"

#include <optional>
#include <string>
#include <utility>

#include "errors/diagnostic.h"
#include "linefile/file_name.h"
#include "runtime/console_write.h"
#include "runtime/failure_diagnostic.h"

namespace trovelin {
namespace {

// Takes the four bits at shifts 12, 8, 4 and 0 in turn, so leading zeros stay: 0x25 becomes 0025.
void AppendHex(std::string& out, std::uint16_t value) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kDigits[(value >> shift) & 0xF]);
}

}  // namespace

std::string ErrorAddressText(const ErrorAddress& address) {
  std::string text;
  AppendHex(text, address.segment);
  text += ':';
  AppendHex(text, address.offset);
  return text;
}

std::string RunErrorReport(const RunError& error) {
  std::string report = "\r\n";
  report += error.Message();
  report += " in ";
  report += "module ";
  report += kModuleName;
  report += " at address ";
  report += ErrorAddressText(error.address);
  report += "\r\n";
  return report;
}

std::string FailureText(Dos& dos, const RunError& error) {
  if (!error.diagnostic.empty()) return error.diagnostic;
  // Asked before the look at the file below, whose platform calls may fail too and could replace
  // the reason.
  const std::string reason = dos.FailureReason();
  const std::string_view file = FailureFile(error);
  bool file_exists = false;
  if (!file.empty()) {
    try {
      const ResolvedName resolved = ResolveFileName(dos, file);
      file_exists = !resolved.path.empty() && dos.PathFacts(resolved.path, false).has_value();
    } catch (const RunError&) {
      // A name that cannot be resolved now (the folder is gone) names no file.
    }
  }
  const std::string folder =
      FailureNamesTheFolder(error, file_exists) ? CurrentFolderShown(dos) : "";
  return FailureDiagnostic(error, reason, file_exists, folder);
}

void ReportRunError(Dos& dos, const RunError& error) {
  ConsoleWrite(dos, RunErrorReport(error));
  WriteDiagnostic(dos, FailureText(dos, error), LineKind::kFailure);
}

}  // namespace trovelin
