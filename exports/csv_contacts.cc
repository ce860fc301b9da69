#include "exports/csv_contacts.h"

#include <optional>
#include <vector>

#include "exports/address_value.h"
#include "exports/csv_reader.h"
#include "exports/prepare_refusal.h"

namespace trovelin {
namespace {

constexpr char kSeparators[] = {',', ';', '\t'};
// The records that the header is looked for in, at the most.
constexpr std::size_t kHeaderSearchRecords = 200;

// Where the header line is, by which separator.
struct HeaderFound {
  char separator = ',';
  std::size_t index = 0;  // among the records of the file
  CsvRecord header;       // no fields: the file has no header line
  ColumnChoice choice;
  std::string note;  // what was chosen without a header's word for it
  // The records before the first contact: the header and those before it.
  std::size_t Skipped() const { return header.field_count == 0 ? index : index + 1; }
};

// The header with `separator` among the first records of `input`: the
// first record that names a name and an e-mail column, else the first that
// names an e-mail column; only records before the index `before` count.
// The first record goes into `widest` when it has more fields.
std::optional<HeaderFound> HeaderWith(char separator, std::string_view text,
                                      const ColumnRequest& request, std::size_t before,
                                      CsvRecord& widest) {
  StringBlocks blocks(text);
  CsvReader reader(blocks, separator);
  CsvRecord record;
  std::optional<HeaderFound> email_only;
  for (std::size_t index = 0; index < before; ++index) {
    if (reader.Next(record) != CsvReader::Outcome::kRecord) break;
    if (index == 0 && record.field_count > widest.field_count) widest = record;
    ColumnChoice choice = ChooseColumns(record, request);
    if (!choice.HasEmail()) continue;
    const bool named = choice.HasName() || !request.name_columns.empty();
    HeaderFound found{separator, index, record, std::move(choice), {}};
    if (named) return found;
    if (!email_only) email_only = std::move(found);
  }
  return email_only;
}

// Looks for the header in the first block's `text` with each separator,
// and takes the earliest.
std::optional<HeaderFound> FindHeader(std::string_view text, const ColumnRequest& request,
                                      CsvRecord& widest) {
  std::optional<HeaderFound> best;
  for (const char separator : kSeparators) {
    const std::size_t before = best ? best->index : kHeaderSearchRecords;
    std::optional<HeaderFound> found = HeaderWith(separator, text, request, before, widest);
    if (found) best = std::move(found);
  }
  return best;
}

// How many of `records` hold an address in column `column`.
std::size_t AddressesIn(const std::vector<CsvRecord>& records, std::size_t column) {
  std::size_t count = 0;
  for (const CsvRecord& record : records) {
    if (column >= record.field_count) continue;
    for (const std::string& value : FieldValues(record.fields[column])) {
      if (IsAddressValue(value)) {
        ++count;
        break;
      }
    }
  }
  return count;
}

// No header names an e-mail column: the column whose values are addresses
// in most of the first records, with the separator that gives the most.
// The first record is the header unless it holds an address there.
std::optional<HeaderFound> HeaderByAddresses(const ExportInput& input,
                                             const ColumnRequest& request) {
  std::optional<HeaderFound> best;
  std::size_t best_count = 0;
  for (const char separator : kSeparators) {
    StringBlocks blocks(input.Peek());
    CsvReader reader(blocks, separator);
    std::vector<CsvRecord> records;
    CsvRecord record;
    while (records.size() < kHeaderSearchRecords &&
           reader.Next(record) == CsvReader::Outcome::kRecord) {
      records.push_back(record);
    }
    if (records.empty()) continue;
    for (std::size_t column = 0; column < records.front().field_count; ++column) {
      const std::size_t count = AddressesIn(records, column);
      if (count <= best_count) continue;
      best_count = count;
      HeaderFound found{separator, 0, records.front(), {}, {}};
      const bool has_header = AddressesIn({records.front()}, column) == 0;
      if (has_header) {
        found.choice = ChooseColumns(found.header, request);
        found.note = "the addresses from column " + std::to_string(column + 1) + " \"" +
                     CleanField(found.header.fields[column]) + "\"";
      } else {
        found.header = CsvRecord{};
        found.note =
            "the addresses from column " + std::to_string(column + 1) + " (no header line)";
      }
      found.choice.emails = {EmailColumn{column, std::nullopt}};
      best = std::move(found);
    }
  }
  return best;
}

// The number of columns whose headers the table knows.
std::size_t KnownColumns(const std::optional<HeaderFound>& found) {
  if (!found) return 0;
  const ColumnChoice& choice = found->choice;
  return choice.display.size() + choice.given.size() + choice.middle.size() + choice.family.size() +
         choice.nickname.size() + choice.organisation.size() + choice.email_display.size() +
         choice.emails.size();
}

// In a close call of the encoding, the header says the language: when the
// runner-up reads more of its words, the export is read in the runner-up.
std::optional<HeaderFound> HeaderInEitherEncoding(ExportInput& input, const ColumnRequest& request,
                                                  CsvRecord& widest) {
  std::optional<HeaderFound> found = FindHeader(input.Peek(), request, widest);
  if (!input.runner_up()) return found;
  CsvRecord other_widest;
  std::optional<HeaderFound> other =
      FindHeader(input.StartIn(*input.runner_up()), request, other_widest);
  if (KnownColumns(other) <= KnownColumns(found)) return found;
  input.TakeRunnerUp();
  widest = std::move(other_widest);
  return other;
}

// The header found, or the refusal that says what was found instead.
HeaderFound HeaderOrRefusal(ExportInput& input, const ColumnRequest& request) {
  CsvRecord widest;
  std::optional<HeaderFound> found = HeaderInEitherEncoding(input, request, widest);
  if (!found && !request.email_column) found = HeaderByAddresses(input, request);
  if (!found && request.email_column) {
    RefusePrepare(input.shown() + ": no column \"" + *request.email_column +
                  "\" (--email-column) among the headers " + HeadersShown(widest));
  }
  if (!found) {
    std::string line = input.shown() + ": no e-mail column among the headers " +
                       HeadersShown(widest) + "; choose the columns with --email-column=HEADER";
    line += " and --name-column=HEADER (a header's text, or a column number from 1)";
    RefusePrepare(std::move(line));
  }
  for (const std::string& name : request.name_columns) {
    if (!NamedColumn(found->header, name)) {
      RefusePrepare(input.shown() + ": no column \"" + name +
                    "\" (--name-column) among the headers " + HeadersShown(found->header));
    }
  }
  return std::move(*found);
}

class CsvContacts : public ContactSource {
 public:
  CsvContacts(ExportInput& input, HeaderFound header)
      : header_(std::move(header)),
        wanted_(header_.choice.Wanted()),
        reader_(input, header_.separator) {
    for (const std::string& field : header_.header.fields) {
      cleaned_header_.push_back(CleanField(field));
    }
    CsvRecord record;
    for (std::size_t index = 0; index < header_.Skipped(); ++index) {
      // The same records as FindHeader read, up to the header.
      reader_.Next(record);
    }
    reader_.SetWanted(wanted_);
  }

  Outcome Next(ContactRecord& contact) override {
    contact.Clear();
    const CsvReader::Outcome outcome = reader_.Next(record_);
    contact.line = record_.line;
    if (outcome == CsvReader::Outcome::kEnd) return Outcome::kEnd;
    if (outcome == CsvReader::Outcome::kDamaged) return Outcome::kDamaged;
    if (RepeatsHeader()) {
      contact.kind = ContactRecord::Kind::kRepeatedHeader;
    } else {
      ReadContact(record_, header_.choice, contact);
    }
    return Outcome::kRecord;
  }

  std::string_view DamageText() const override {
    return "a quoted field is not closed by the end of the file";
  }
  std::string_view NoRecordText() const override { return "a header line only, no contact"; }
  std::string StartNote() const override { return header_.note; }

 private:
  bool RepeatsHeader() const {
    if (header_.header.field_count == 0) return false;
    if (record_.field_count != header_.header.field_count) return false;
    for (std::size_t i = 0; i < wanted_.size(); ++i) {
      if (wanted_[i] && !CleansTo(record_.fields[i], cleaned_header_[i])) {
        return false;
      }
    }
    return true;
  }

  HeaderFound header_;
  std::vector<bool> wanted_;
  std::vector<std::string> cleaned_header_;  // each header field cleaned once
  CsvReader reader_;
  CsvRecord record_;
};

}  // namespace

bool IsCsv(std::string_view /*text*/) { return true; }

std::unique_ptr<ContactSource> OpenCsvSource(ExportInput& input, const SourceOptions& options) {
  return std::make_unique<CsvContacts>(input, HeaderOrRefusal(input, options.columns));
}

}  // namespace trovelin
