#include "runtime/report_run_error.h"

#include "errors/diagnostic.h"
#include "runtime/console_write.h"
#include "runtime/failure_diagnostic.h"

namespace trovelin {
namespace {

void AppendHex(std::string& out, std::uint16_t value) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kDigits[(value >> shift) & 0xF]);
}

}  // namespace

std::string RunErrorReport(const RunError& error) {
  std::string report = "\r\n";
  report += error.Message();
  report += " in ";
  report += "module ";
  report += kModuleName;
  report += " at address ";
  AppendHex(report, error.address.segment);
  report += ':';
  AppendHex(report, error.address.offset);
  report += "\r\n";
  return report;
}

void ReportRunError(Dos& dos, const RunError& error) {
  ConsoleWrite(dos, RunErrorReport(error));
  if (!error.diagnostic.empty()) {
    WriteDiagnostic(dos, error.diagnostic);
  } else {
    WriteDiagnostic(dos, FailureDiagnostic(error, dos.FailureReason()));
  }
}

}  // namespace trovelin
