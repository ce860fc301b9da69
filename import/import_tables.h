// The tables of the import run. Every slot holds one text, empty when the
// run starts; each slot is set at most once and keeps its text, charged to
// the string space, until the run ends. The lines that a pass only copies
// (the book's and the working file's) are written out as they are read: their
// slots keep their room in the string space, not their bytes.
#ifndef TROVELIN_IMPORT_IMPORT_TABLES_H_
#define TROVELIN_IMPORT_IMPORT_TABLES_H_

#include <array>
#include <cstddef>
#include <vector>

#include "text/text_charge.h"
#include "text/text_line.h"

namespace trovelin {

// Slots 0 to 100 of the split contact lines: a first line and 100 contacts.
inline constexpr std::size_t kContactSlots = 101;

struct ImportTables {
  // Line k + 1 of the address book in slot k (pass 1). Any number of lines.
  std::vector<TextCharge> BookLines;
  // Line k + 1 of the contact list in slot k (pass 2). Any number of lines.
  std::vector<TextLine> ContactLines;
  // The name part and the e-mail part of contact line k, for k up to 100.
  std::array<TextLine, kContactSlots> ContactNames;
  std::array<TextLine, kContactSlots> ContactEmails;
  // Line k + 1 of the working file in slot k (pass 3). Any number of lines.
  std::vector<TextCharge> MergedLines;
};

}  // namespace trovelin

#endif  // TROVELIN_IMPORT_IMPORT_TABLES_H_
