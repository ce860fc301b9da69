#include "errors/diagnostic.h"

namespace trovelin {

std::string DiagnosticLine(std::string_view text) {
  std::string line(kDiagnosticPrefix);
  line += text;
  line += '\n';
  return line;
}

void WriteDiagnostic(Dos& dos, std::string_view text) {
  dos.DiagnosticOutput(DiagnosticLine(text));
}

std::string WithCommas(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string shown;
  for (std::size_t at = 0; at < digits.size(); ++at) {
    if (at != 0 && (digits.size() - at) % 3 == 0) shown += ',';
    shown += digits[at];
  }
  return shown;
}

}  // namespace trovelin
