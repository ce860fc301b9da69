// The note that follows a run out of string space (error 14): how much of
// the string space the address book takes, and how many entries of the
// contact list's size still fit beside it, so that the user knows whether
// to import in smaller parts or to start a new book.
#ifndef TROVELIN_IMPORT_STRING_SPACE_NOTE_H_
#define TROVELIN_IMPORT_STRING_SPACE_NOTE_H_

#include <cstdint>
#include <string>

#include "import/import_tables.h"

namespace trovelin {

// The text of the note (without "trovelin: ") for a run whose tables are
// `tables` and whose string space holds `capacity` bytes. A run holds the
// book's lines twice (the copy and the write-back) and, for each contact,
// its line, its two parts and the lines of its entry; two open files take
// their blocks. Before the copy is done the book's size is not known whole:
// the note says that the book alone does not fit. The count of entries is
// given once the list has been split (its contacts' sizes known).
std::string StringSpaceNote(const ImportTables& tables, std::uint32_t capacity,
                            bool during_the_copy);

}  // namespace trovelin

#endif  // TROVELIN_IMPORT_STRING_SPACE_NOTE_H_
