// The columns of a CSV export that give a contact's name and addresses,
// chosen by their headers from one table, and the clean-up of each field.
//
// Headers are compared with blanks and case ignored. The name is the first
// non-empty display-name column (Display Name, Name, Full Name), unless it
// holds a comma ("Doe, John") while the given and family names are there:
// then, as when there is none, the given, middle and family names joined by
// one blank ("John Doe"); else the organisation. The addresses are the e-mail value columns in the
// table's order (never a label, type or display column), each field's values joined by " ::: "
// taken in their order. A column chosen by hand (a header's text, or a number from 1) takes the
// place of the table.
#ifndef TROVELIN_EXPORTS_COLUMN_TABLE_H_
#define TROVELIN_EXPORTS_COLUMN_TABLE_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exports/csv_reader.h"

namespace trovelin {

// What the user chose by hand: a header's text or a column number.
struct ColumnRequest {
  std::optional<std::string> name_column;
  std::optional<std::string> email_column;
};

// The columns found in a header line, by index.
struct ColumnChoice {
  std::vector<std::size_t> display;
  std::vector<std::size_t> given;
  std::vector<std::size_t> middle;
  std::vector<std::size_t> family;
  std::vector<std::size_t> organisation;
  std::vector<std::size_t> emails;

  bool HasName() const {
    return !display.empty() || !given.empty() || !middle.empty() || !family.empty() ||
           !organisation.empty();
  }
  bool HasEmail() const { return !emails.empty(); }
  // The fields that the choice reads, for CsvReader::SetWanted.
  std::vector<bool> Wanted() const;
};

// The columns of `header` (its first field_count fields), by the table or
// by `request`.
ColumnChoice ChooseColumns(const CsvRecord& header, const ColumnRequest& request);

// A field cleaned: every CR, LF, tab, 0x00 and 0x1A one blank, blanks at
// both ends trimmed.
std::string CleanField(std::string_view field);

// The values of a field that joins several by " ::: ", each cleaned, the
// empty ones left out.
std::vector<std::string> FieldValues(std::string_view field);

// The contact's name by `choice`, cleaned.
std::string NameOf(const CsvRecord& record, const ColumnChoice& choice);

// The contact's addresses by `choice`, in order, cleaned, none empty.
std::vector<std::string> AddressesOf(const CsvRecord& record, const ColumnChoice& choice);

// The headers of `header`, cleaned and joined by ", ", for a line that says
// what was found.
std::string HeadersShown(const CsvRecord& header);

}  // namespace trovelin

#endif  // TROVELIN_EXPORTS_COLUMN_TABLE_H_
