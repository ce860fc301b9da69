// A book's entry as a vCard 4.0 card (exports/book_formats.h says what it
// holds).
#ifndef TROVELIN_EXPORTS_VCARD_WRITER_H_
#define TROVELIN_EXPORTS_VCARD_WRITER_H_

#include <string>
#include <string_view>

#include "exports/book_formats.h"

namespace trovelin {

// What every card written begins with.
inline constexpr std::string_view kVcardStart = "BEGIN:VCARD\r\nVERSION:4.0\r\n";

// Appends the card of `entry` to `out`; always true.
bool AppendVcard(const ExportEntry& entry, std::string& out);

}  // namespace trovelin

#endif  // TROVELIN_EXPORTS_VCARD_WRITER_H_
