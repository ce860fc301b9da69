// The kinds of export that the prepare step reads, and the one sniffer that
// names the kind of an export and makes its reader.
//
// OpenContactSource first refuses what is no text export at all, by the
// first bytes (a ZIP file such as a spreadsheet's .xlsx or .ods, an .xls
// file, binary data, an empty file); then the kinds are asked in the order
// of the table in export_kinds.cc, each by the text of the first block
// (ExportInput::Peek), and the first that knows the export makes its
// reader. CSV comes last and takes any text.
//
// A further kind is one file of its own (its reader, a ContactSource, with
// its `Sniff` and `Open` functions) and one line in the table.
#ifndef TROVELIN_EXPORTS_EXPORT_KINDS_H_
#define TROVELIN_EXPORTS_EXPORT_KINDS_H_

#include <memory>
#include <string_view>

#include "exports/column_table.h"
#include "exports/contact_source.h"
#include "exports/export_input.h"

namespace trovelin {

// What the user asked of the readers.
struct SourceOptions {
  ColumnRequest columns;
};

// One kind of export.
struct ExportKind {
  std::string_view name;  // "CSV", "vCard"
  // True when the first block's text (blank lines before it included) is
  // of this kind.
  bool (*sniff)(std::string_view text);
  // The reader of `input`, started; may refuse the export (PrepareRefusal).
  std::unique_ptr<ContactSource> (*open)(ExportInput& input, const SourceOptions& options);
};

// The reader of the export `input` (started), by its kind. Refuses
// (PrepareRefusal) what no kind reads.
std::unique_ptr<ContactSource> OpenContactSource(ExportInput& input, const SourceOptions& options);

// The first line of `text` that holds more than blanks, without its end.
std::string_view FirstLineOf(std::string_view text);

}  // namespace trovelin

#endif  // TROVELIN_EXPORTS_EXPORT_KINDS_H_
