// WriteBookExport: the second half of `trovelin --export`: the entries of
// the book, read as a run reads the book, written out in one of the
// formats of exports/book_formats.h.
//
// The entries' bytes are read in the book's encoding (UTF-8 when every
// byte of the book is, else the code page that --prepare would take them
// in, exports/encoding_guess.h) and written as UTF-8. The
// output is standard output ("-", the default) or a file made as
// --prepare makes its list (exports/contact_list_file.h): never over an
// existing file, except, with `force`, over a plain file that begins as an
// export of any format does (or is empty); the book itself never. A new
// file is no more open than the book.
//
// Standard error gets one summary line: "addrbook.nv: 3 entries written to
// book.vcf as vCard 4.0", with what was left out (by the lines of the
// entries) and the encoding when the book is not UTF-8.
//
// Error handling: a refusal stops the step (PrepareRefusal) with its line;
// nothing is left of a file then.
#ifndef TROVELIN_EXPORTS_BOOK_EXPORT_H_
#define TROVELIN_EXPORTS_BOOK_EXPORT_H_

#include <string>
#include <vector>

#include "exports/book_formats.h"
#include "exports/text_encoding.h"
#include "import/book_entries.h"
#include "platform/dos.h"

namespace trovelin {

struct ExportRequest {
  ExportFormat format = ExportFormat::kVcard;
  std::string output_name = "-";  // "-": standard output
  bool force = false;             // replace an export made before
};

// Writes `entries` of the book at `book_path` (as the DOS calls take it),
// whose bytes are in `encoding`.
void WriteBookExport(Dos& dos, const ExportRequest& request, const std::string& book_path,
                     const std::vector<BookEntry>& entries, TextEncoding encoding);

}  // namespace trovelin

#endif  // TROVELIN_EXPORTS_BOOK_EXPORT_H_
