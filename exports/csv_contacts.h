// CsvContacts: the contacts of a CSV export, a ContactSource.
//
// The separator (",", ";" or tab) and the header line are found together
// among the first records of the first block: the earliest record that
// names a name and an e-mail column (exports/column_table.h), else the
// earliest that names an e-mail column; records before it (notes of an
// export) are passed over. None: the export is refused with the headers
// found and the options that choose the columns by hand. A record equal to
// the header in the columns read is a repeated header (files joined
// together).
#ifndef TROVELIN_EXPORTS_CSV_CONTACTS_H_
#define TROVELIN_EXPORTS_CSV_CONTACTS_H_

#include <memory>
#include <string_view>

#include "exports/export_kinds.h"

namespace trovelin {

// Any text may be CSV: the kind that is asked last.
bool IsCsv(std::string_view text);

// The reader of the CSV export `input`, its header found.
std::unique_ptr<ContactSource> OpenCsvSource(ExportInput& input, const SourceOptions& options);

}  // namespace trovelin

#endif  // TROVELIN_EXPORTS_CSV_CONTACTS_H_
