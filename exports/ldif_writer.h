// A book's entry as an LDIF record (RFC 2849; exports/book_formats.h says
// what it holds).
#ifndef TROVELIN_EXPORTS_LDIF_WRITER_H_
#define TROVELIN_EXPORTS_LDIF_WRITER_H_

#include <string>
#include <string_view>

#include "exports/book_formats.h"

namespace trovelin {

// The version line that begins the file; each record follows an empty
// line.
inline constexpr std::string_view kLdifStart = "version: 1\r\n";

// Appends the record of `entry` to `out`: false, with nothing appended,
// for an entry with neither a name nor an address.
bool AppendLdifRecord(const ExportEntry& entry, std::string& out);

}  // namespace trovelin

#endif  // TROVELIN_EXPORTS_LDIF_WRITER_H_
