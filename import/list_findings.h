// ListFindings: every line of the contact list that a run would pass over,
// cut, refuse or import twice, each said on its own, in the order of the
// file: what a check of the list tells before a run.
//
// Each finding is the text of a diagnostic line without "trovelin: ". The
// notes that a run says of the files as a whole come first, as the run says
// them (ImportSummary::file_notes), and the notes of a whole export are the
// run's own (WholeExportNotes):
//   addrbook.nv: LF line ends (a Unix text file); read with LF as the line end and ...
//   address.csv: an end-of-file mark (0x1A) at offset 19; the 8 bytes after it are not read
//   address.csv: LF line ends (a Unix text file); read with LF as the line end
//   address.csv: the header has 3 columns, so each entry's address is the rest of its line; ...
//   address.csv:7: no comma in the line
//   address.csv:4: no e-mail part; the contact would be skipped
//   address.csv:1: the header line's e-mail part holds "@"; ...
//   address.csv:9: the name "Smith was cut at the comma inside its quotes; make a two-column ...
//   address.csv:12: mixed line ends (LF and CR); an LF inside a line is read as data
//   address.csv:3: already in the book (it would be imported again)
//   address.csv:6: already in the book as "Doe, John" <JOHN@X.ORG> (it would be imported again)
//   address.csv:8: the same contact as line 5 (it would be imported twice)
//   address.csv:40: an empty line: the 3 lines after it would not be read
//   address.csv:5: no "@" in the e-mail part; the entry would have no address
//   address.csv:6: an empty name; the entry would have no name
// A list in UTF-16, which a run refuses whole, has no findings of its lines:
// its failure says it.
#ifndef TROVELIN_IMPORT_LIST_FINDINGS_H_
#define TROVELIN_IMPORT_LIST_FINDINGS_H_

#include <string>
#include <vector>

#include "import/book_contacts.h"
#include "import/import_run.h"
#include "import/import_tables.h"

namespace trovelin {

// What a finding tells of the entries that a run would append.
enum class FindingWeight {
  // Worth knowing, but every entry appended is what the list meant: a
  // contact skipped, lines not read, a contact already in the book, a
  // repeat, the line ends a file was read by.
  kNote,
  // Entries that would not be what the list meant: a whole export, a
  // quoted name cut at its comma, a line break inside a line, an address
  // without "@", an empty name.
  kWrongEntries,
};

struct ListFindings {
  std::vector<std::string> lines;  // in file order
  std::size_t wrong_entries = 0;   // how many of `lines` weigh kWrongEntries
  std::size_t without_email = 0;   // contacts that would be skipped
  ContactsAgainstBook compared;    // against the book
};

// The findings of the contact lines that `tables` holds (as pass 2 loaded
// them, the lines before the first empty one up to the last slot kept
// whole; a list that a run did not load has none), read as `summary` says,
// against the contacts of the book that it found. With `new_only`, contacts
// in the book and repeats are said to be left out.
ListFindings FindInList(const ImportTables& tables, const ImportSummary& summary, bool new_only);

}  // namespace trovelin

#endif  // TROVELIN_IMPORT_LIST_FINDINGS_H_
