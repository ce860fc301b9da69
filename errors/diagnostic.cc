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

namespace {

// One process makes one run or one prepare step, which sets it first.
bool notes_shown = true;

}  // namespace

void SetNotesShown(bool shown) { notes_shown = shown; }
bool NotesShown() { return notes_shown; }

void WriteDiagnostic(Dos& dos, std::string_view text, LineKind kind) {
  if (kind == LineKind::kNote && !notes_shown) return;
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
