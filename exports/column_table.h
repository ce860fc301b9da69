// The columns of a CSV export that give a contact's name and addresses,
// chosen by the meaning of their headers from one table of roles, and the
// clean-up of each field.
//
// A header is compared in its normal form (NormalHeader): case folded,
// accents dropped, every byte that is no letter dropped, and a number in
// it taken out as its rank ("E-mail 2 Address": "emailaddress", rank 2).
// The table knows the words of the common exports in English, German,
// French, Spanish, Italian, Dutch, Portuguese, Swedish, Danish, Norwegian,
// Finnish, Polish and Czech; a header it does not know is passed over,
// never matched by a part of its words.
//
// The name: the first non-empty display-name column; else the given,
// middle and family names joined by one blank; else the nickname; else the
// organisation; else the name in an e-mail display column. A bare "Name"
// (or its word in the language) beside a given-name column, where no other
// column is the family name, is the family name. The addresses: the e-mail value columns by rank
// (then in the order of the file), the values of each field joined by " ::: " taken in their order;
// a value whose e-mail type column says "EX" (an Exchange account's path) is no address. Columns
// chosen by hand (a header's text, or a number from 1) take the place of the table: names joined by
// one blank in the order given.
#ifndef TROVELIN_EXPORTS_COLUMN_TABLE_H_
#define TROVELIN_EXPORTS_COLUMN_TABLE_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exports/contact_source.h"
#include "exports/csv_reader.h"

namespace trovelin {

// What the user chose by hand: a header's text or a column number each.
struct ColumnRequest {
  std::vector<std::string> name_columns;
  std::optional<std::string> email_column;
};

// The meanings that a header may have.
enum class ColumnRole : std::uint8_t {
  kDisplay,
  kGiven,
  kMiddle,
  kFamily,
  kNickname,
  kOrganisation,
  kEmail,
  kEmailType,
  kEmailDisplay,
};

// A header in the form the table compares: its letters, and its rank.
struct NormalHeader {
  std::string letters;  // lower-case ASCII letters only
  int rank = 0;         // the number in the header, 0 when none
};
NormalHeader NormalizeHeader(std::string_view header);

// The role of a header by the table: nothing for a header it does not know.
// `rank` is the order among the columns of the same role (1 for the first).
struct KnownHeader {
  ColumnRole role;
  int rank;
};
std::optional<KnownHeader> RoleOfHeader(std::string_view header);

// One e-mail value column and the columns that go with it.
struct EmailColumn {
  std::size_t value = 0;
  std::optional<std::size_t> type;
};

// The columns found in a header line, by index.
struct ColumnChoice {
  std::vector<std::size_t> display;
  std::vector<std::size_t> given;
  std::vector<std::size_t> middle;
  std::vector<std::size_t> family;
  std::vector<std::size_t> nickname;
  std::vector<std::size_t> organisation;
  std::vector<std::size_t> email_display;
  std::vector<std::size_t> by_hand;  // the name columns chosen, joined
  std::vector<EmailColumn> emails;   // in the order taken

  bool HasName() const {
    return !display.empty() || !given.empty() || !middle.empty() || !family.empty() ||
           !nickname.empty() || !organisation.empty() || !by_hand.empty();
  }
  bool HasEmail() const { return !emails.empty(); }
  // The fields that the choice reads, for CsvReader::SetWanted.
  std::vector<bool> Wanted() const;
};

// The columns of `header` (its first field_count fields), by the table or
// by `request`. A name column asked for that is not there is left out of
// by_hand.
ColumnChoice ChooseColumns(const CsvRecord& header, const ColumnRequest& request);

// The column that `request` names in `header`: a number from 1, or a
// header's text compared in its normal form; nothing when there is none.
std::optional<std::size_t> NamedColumn(const CsvRecord& header, const std::string& request);

// A field cleaned: every CR, LF, tab, 0x00 and 0x1A one blank, blanks at
// both ends trimmed.
std::string CleanField(std::string_view field);
// True when CleanField(field) is `cleaned`, told without a copy.
bool CleansTo(std::string_view field, std::string_view cleaned);

// The values of a field that joins several by " ::: ", each cleaned, the
// empty ones left out.
std::vector<std::string> FieldValues(std::string_view field);

// The contact's name and addresses by `choice` into `contact`.
void ReadContact(const CsvRecord& record, const ColumnChoice& choice, ContactRecord& contact);

// The headers of `header`, cleaned and joined by ", ", for a line that says
// what was found.
std::string HeadersShown(const CsvRecord& header);

}  // namespace trovelin

#endif  // TROVELIN_EXPORTS_COLUMN_TABLE_H_
