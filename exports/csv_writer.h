// A book's entry as a CSV record (RFC 4180; exports/book_formats.h says
// what it holds).
#ifndef TROVELIN_EXPORTS_CSV_WRITER_H_
#define TROVELIN_EXPORTS_CSV_WRITER_H_

#include <string>
#include <string_view>

#include "exports/book_formats.h"

namespace trovelin {

// The byte order mark and the header line that begin the file.
inline constexpr std::string_view kCsvStart = "\xEF\xBB\xBFName,E-mail,Alias\r\n";

// Appends the record of `entry` to `out`; always true.
bool AppendCsvRecord(const ExportEntry& entry, std::string& out);

}  // namespace trovelin

#endif  // TROVELIN_EXPORTS_CSV_WRITER_H_
