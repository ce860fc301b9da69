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

}  // namespace trovelin
