// The tables of the import run. Every slot holds one text, empty when the
// run starts; each slot is set at most once and keeps its text, charged to
// the string space, until the run ends. The lines that a pass only copies
// (the book's and the working file's) are written out as they are read: they
// keep their room in the string space, as one sum, not their bytes. Of the
// contact lines only those that the conversion reads keep their bytes.
#ifndef TROVELIN_IMPORT_IMPORT_TABLES_H_
#define TROVELIN_IMPORT_IMPORT_TABLES_H_

#include <array>

#include "import/contact_lines.h"
#include "text/kept_room.h"
#include "text/text_line.h"

namespace trovelin {

struct ImportTables {
  // The lines of the address book (pass 1). Any number of lines.
  KeptRoom BookLines;
  // The lines of the contact list (pass 2), line k + 1 in slot k. Any
  // number of lines.
  ContactLineTable ContactLines;
  // The name part and the e-mail part of contact line k, for k up to 100.
  std::array<TextLine, kContactSlots> ContactNames;
  std::array<TextLine, kContactSlots> ContactEmails;
  // The lines of the working file (pass 3). Any number of lines.
  KeptRoom MergedLines;
};

}  // namespace trovelin

#endif  // TROVELIN_IMPORT_IMPORT_TABLES_H_
