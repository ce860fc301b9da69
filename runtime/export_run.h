// ExportRun: what `trovelin --export` does: the address book read as a
// run's first pass reads it, and its entries written out
// (exports/book_export.h).
//
// In order: the folder's lock (another run's: 70, as a run), the book
// opened with the run's rules (import/book_opens.h: a missing book 53, an
// untrusted link 75, a book reached through a link in a folder that
// another run holds 70) and looked through (data after an end-of-file
// mark: 75, nothing exported; LF line ends: read by LF), its lines read by
// the run's line rules, its entries (import/book_entries.h) gathered, the
// book closed; then the entries written. The book is never changed, and no
// working file is made.
//
// Gives the status to end with: 0; a failure of the book's reading, the
// run's error number with the run's line on standard error (no report on
// standard output, which may be the export); a refused output, 1 with its
// line.
#ifndef TROVELIN_RUNTIME_EXPORT_RUN_H_
#define TROVELIN_RUNTIME_EXPORT_RUN_H_

#include "exports/book_export.h"
#include "platform/dos.h"

namespace trovelin {

int ExportRun(Dos& dos, const ExportRequest& request);

}  // namespace trovelin

#endif  // TROVELIN_RUNTIME_EXPORT_RUN_H_
