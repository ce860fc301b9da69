#include "exports/csv_contacts.h"

#include <optional>
#include <vector>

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
  CsvRecord header;
  ColumnChoice choice;
};

// The header with `separator` among the first records of `input`: the
// first record that names a name and an e-mail column, else the first that
// names an e-mail column; only records before the index `before` count.
// The first record goes into `widest` when it has more fields.
std::optional<HeaderFound> HeaderWith(char separator, const ExportInput& input,
                                      const ColumnRequest& request, std::size_t before,
                                      CsvRecord& widest) {
  StringBlocks blocks(input.Peek());
  CsvReader reader(blocks, separator);
  CsvRecord record;
  std::optional<HeaderFound> email_only;
  for (std::size_t index = 0; index < before; ++index) {
    if (reader.Next(record) != CsvReader::Outcome::kRecord) break;
    if (index == 0 && record.field_count > widest.field_count) widest = record;
    ColumnChoice choice = ChooseColumns(record, request);
    if (!choice.HasEmail()) continue;
    const bool named = choice.HasName() || request.name_column.has_value();
    HeaderFound found{separator, index, record, std::move(choice)};
    if (named) return found;
    if (!email_only) email_only = std::move(found);
  }
  return email_only;
}

// Looks for the header in the first block of `input` with each separator,
// and takes the earliest.
std::optional<HeaderFound> FindHeader(const ExportInput& input, const ColumnRequest& request,
                                      CsvRecord& widest) {
  std::optional<HeaderFound> best;
  for (const char separator : kSeparators) {
    const std::size_t before = best ? best->index : kHeaderSearchRecords;
    std::optional<HeaderFound> found = HeaderWith(separator, input, request, before, widest);
    if (found) best = std::move(found);
  }
  return best;
}

// The header found, or the refusal that says what was found instead.
HeaderFound HeaderOrRefusal(const ExportInput& input, const ColumnRequest& request) {
  CsvRecord widest;
  std::optional<HeaderFound> found = FindHeader(input, request, widest);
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
  if (request.name_column && found->choice.display.empty()) {
    RefusePrepare(input.shown() + ": no column \"" + *request.name_column +
                  "\" (--name-column) among the headers " + HeadersShown(found->header));
  }
  return std::move(*found);
}

class CsvContacts : public ContactSource {
 public:
  CsvContacts(ExportInput& input, HeaderFound header)
      : header_(std::move(header)),
        wanted_(header_.choice.Wanted()),
        reader_(input, header_.separator) {
    CsvRecord record;
    for (std::size_t index = 0; index <= header_.index; ++index) {
      // The same records as FindHeader read, up to the header.
      reader_.Next(record);
    }
    reader_.SetWanted(wanted_);
  }

  Outcome Next(ContactRecord& contact) override {
    contact = ContactRecord{};
    const CsvReader::Outcome outcome = reader_.Next(record_);
    contact.line = record_.line;
    if (outcome == CsvReader::Outcome::kEnd) return Outcome::kEnd;
    if (outcome == CsvReader::Outcome::kDamaged) return Outcome::kDamaged;
    if (RepeatsHeader()) {
      contact.kind = ContactRecord::Kind::kRepeatedHeader;
    } else {
      contact.name = NameOf(record_, header_.choice);
      contact.addresses = AddressesOf(record_, header_.choice);
    }
    return Outcome::kRecord;
  }

  std::string_view DamageText() const override {
    return "a quoted field is not closed by the end of the file";
  }
  std::string_view NoRecordText() const override { return "a header line only, no contact"; }

 private:
  bool RepeatsHeader() const {
    if (record_.field_count != header_.header.field_count) return false;
    for (std::size_t i = 0; i < wanted_.size(); ++i) {
      if (wanted_[i] && CleanField(record_.fields[i]) != CleanField(header_.header.fields[i])) {
        return false;
      }
    }
    return true;
  }

  HeaderFound header_;
  std::vector<bool> wanted_;
  CsvReader reader_;
  CsvRecord record_;
};

}  // namespace

bool IsCsv(std::string_view /*text*/) { return true; }

std::unique_ptr<ContactSource> OpenCsvSource(ExportInput& input, const SourceOptions& options) {
  return std::make_unique<CsvContacts>(input, HeaderOrRefusal(input, options.columns));
}

}  // namespace trovelin
