// RunPrepare: the step before a run. Reads one export (CSV, vCard or LDIF, in the
// encodings exports are written in) and writes the two-column contact list
// that a run imports right.
//
// In order: the export is opened (standard input for "-"); the list may not
// be the export; the first block settles the encoding and the kind of the
// export, and refuses what is no contact export: a ZIP or other binary file
// (a spreadsheet's file: save it as CSV), an empty file, a
// CSV file whose header names no e-mail column (the headers found and the
// options that choose by hand are said). Then the list is made
// (exports/contact_list_file.h), every record or card goes through the
// ContactSink, and the list is put in place. A header without a contact, or
// no contact with an address, leaves nothing. A damaged record at the end
// (an unclosed quote, a card without its end) is named with its line: the
// contacts before it are written, and the status is 1.
//
// Standard error ends with the summary line (ContactSink::Summary) whenever
// the list was written. Gives 0, or kPrepareFailedStatus after the line
// that says why.
#ifndef TROVELIN_EXPORTS_PREPARE_RUN_H_
#define TROVELIN_EXPORTS_PREPARE_RUN_H_

#include <optional>
#include <string>

#include "exports/column_table.h"
#include "exports/text_encoding.h"
#include "platform/dos.h"

namespace trovelin {

inline constexpr char kPreparedListName[] = "address.csv";

struct PrepareRequest {
  std::string export_name;                      // "-": standard input
  std::string output_name = kPreparedListName;  // "-": standard output
  // The folder that the step works in, which relative names start from:
  // empty for the current one.
  std::string folder;
  std::optional<TextEncoding> input_encoding;  // nothing: guessed
  // Nothing: the encoding of the book beside the list
  // (exports/book_encoding.h), else UTF-8.
  std::optional<TextEncoding> output_encoding;
  ColumnRequest columns;
  bool all_addresses = false;
  // --force: a list that the step made before (its first line the header)
  // is replaced.
  bool force = false;
  // --quiet: only the lines of a failure on standard error.
  bool quiet = false;
};

int RunPrepare(Dos& dos, const PrepareRequest& request);

}  // namespace trovelin

#endif  // TROVELIN_EXPORTS_PREPARE_RUN_H_
