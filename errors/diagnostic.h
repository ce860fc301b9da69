// Diagnostics: the lines a user reads on standard error.
//
// Every line has the usual form of a command-line tool, "trovelin: " and the
// text, ended by LF: "trovelin: address.csv: cannot open for reading: No
// such file or directory". Standard output keeps the report alone; the
// diagnostics never change what a script reads there.
#ifndef TROVELIN_ERRORS_DIAGNOSTIC_H_
#define TROVELIN_ERRORS_DIAGNOSTIC_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos.h"

namespace trovelin {

inline constexpr std::string_view kDiagnosticPrefix = "trovelin: ";

// The whole line for `text`: the prefix, `text` as QuotedText gives it
// (errors/quoted_text.h), and LF.
std::string DiagnosticLine(std::string_view text);

// Writes DiagnosticLine(`text`) to standard error.
void WriteDiagnostic(Dos& dos, std::string_view text);

// `value` in decimal with its digits grouped by three for a reader: 58090 as
// "58,090".
std::string WithCommas(std::uint64_t value);

}  // namespace trovelin

#endif  // TROVELIN_ERRORS_DIAGNOSTIC_H_
