#include "errors/diagnostic.h"

#include "errors/quoted_text.h"

namespace trovelin {

std::string DiagnosticLine(std::string_view text) {
  // Whatever a text took from a file or the command line reaches the
  // terminal quoted: one finding stays one line, and no byte of it is
  // taken as a command.
  std::string line(kDiagnosticPrefix);
  line += QuotedText(text);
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
