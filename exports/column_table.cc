#include "exports/column_table.h"

#include <cstdint>

namespace trovelin {
namespace {

enum class Role : std::uint8_t { kDisplay, kGiven, kMiddle, kFamily, kOrganisation, kEmail };

struct KnownColumn {
  Role role;
  std::string_view header;  // as an export writes it
};

// Every header the step knows, in the order in which it is taken. The
// e-mail columns are the value columns of each layout: never its "- Label",
// "- Type" or display column.
constexpr KnownColumn kKnownColumns[] = {
    {Role::kDisplay, "Display Name"},
    {Role::kDisplay, "Name"},
    {Role::kDisplay, "Full Name"},
    {Role::kGiven, "First Name"},
    {Role::kGiven, "Given Name"},
    {Role::kGiven, "First"},
    {Role::kGiven, "Vorname"},
    {Role::kMiddle, "Middle Name"},
    {Role::kMiddle, "Additional Name"},
    {Role::kMiddle, "Middle"},
    {Role::kFamily, "Last Name"},
    {Role::kFamily, "Family Name"},
    {Role::kFamily, "Last"},
    {Role::kFamily, "Nachname"},
    {Role::kOrganisation, "Company"},
    {Role::kOrganisation, "Organization"},
    {Role::kOrganisation, "Organization Name"},
    {Role::kOrganisation, "Organization 1 - Name"},
    {Role::kOrganisation, "Firma"},
    {Role::kEmail, "E-mail Address"},
    {Role::kEmail, "E-mail 2 Address"},
    {Role::kEmail, "E-mail 3 Address"},
    {Role::kEmail, "E-mail 1 - Value"},
    {Role::kEmail, "E-mail 2 - Value"},
    {Role::kEmail, "E-mail 3 - Value"},
    {Role::kEmail, "Primary Email"},
    {Role::kEmail, "Secondary Email"},
    {Role::kEmail, "Email"},
    {Role::kEmail, "E-mail"},
    {Role::kEmail, "Email Address"},
    {Role::kEmail, "Email 2"},
    {Role::kEmail, "Email 3"},
    {Role::kEmail, "Alternate Email 1"},
    {Role::kEmail, "Alternate Email 2"},
    {Role::kEmail, "Work Email"},
    {Role::kEmail, "Home Email"},
    {Role::kEmail, "Other Email"},
    {Role::kEmail, "E-Mail-Adresse"},
    {Role::kEmail, "E-Mail-Adresse 2"},
    {Role::kEmail, "E-Mail 2"},
};

constexpr std::string_view kValueSeparator = " ::: ";

bool IsBlank(char c) { return c == ' '; }

// The header as the table compares it: blanks left out, letters in lower
// case.
std::string Normal(std::string_view header) {
  std::string normal;
  for (const char c : header) {
    if (IsBlank(c) || c == '\t' || c == '\r' || c == '\n') continue;
    normal.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return normal;
}

std::vector<std::size_t>& ColumnsOf(ColumnChoice& choice, Role role) {
  switch (role) {
    case Role::kDisplay: return choice.display;
    case Role::kGiven: return choice.given;
    case Role::kMiddle: return choice.middle;
    case Role::kFamily: return choice.family;
    case Role::kOrganisation: return choice.organisation;
    case Role::kEmail: break;
  }
  return choice.emails;
}

// The column that `request` names in `header`: a number from 1, or a
// header's text; nothing when there is none.
std::optional<std::size_t> NamedColumn(const CsvRecord& header, const std::string& request) {
  bool is_number = !request.empty();
  std::size_t number = 0;
  for (const char c : request) {
    if (c < '0' || c > '9' || number > 100000) {
      is_number = false;
      break;
    }
    number = number * 10 + static_cast<std::size_t>(c - '0');
  }
  if (is_number) {
    if (number >= 1 && number <= header.field_count) return number - 1;
    return std::nullopt;
  }
  const std::string wanted = Normal(request);
  for (std::size_t i = 0; i < header.field_count; ++i) {
    if (Normal(header.fields[i]) == wanted) return i;
  }
  return std::nullopt;
}

// The first value of the first column of `columns` that has one.
std::string FirstValue(const CsvRecord& record, const std::vector<std::size_t>& columns) {
  for (const std::size_t column : columns) {
    if (column >= record.field_count) continue;
    std::vector<std::string> values = FieldValues(record.fields[column]);
    if (!values.empty()) return std::move(values.front());
  }
  return {};
}

}  // namespace

std::vector<bool> ColumnChoice::Wanted() const {
  std::vector<bool> wanted;
  for (const std::vector<std::size_t>* columns :
       {&display, &given, &middle, &family, &organisation, &emails}) {
    for (const std::size_t column : *columns) {
      if (wanted.size() <= column) wanted.resize(column + 1, false);
      wanted[column] = true;
    }
  }
  return wanted;
}

ColumnChoice ChooseColumns(const CsvRecord& header, const ColumnRequest& request) {
  ColumnChoice choice;
  std::vector<std::string> normal;
  normal.reserve(header.field_count);
  for (std::size_t i = 0; i < header.field_count; ++i) normal.push_back(Normal(header.fields[i]));
  for (const KnownColumn& known : kKnownColumns) {
    const std::string wanted = Normal(known.header);
    for (std::size_t i = 0; i < normal.size(); ++i) {
      if (normal[i] != wanted) continue;
      std::vector<std::size_t>& columns = ColumnsOf(choice, known.role);
      bool already = false;
      for (const std::size_t column : columns) already = already || column == i;
      if (!already) columns.push_back(i);
    }
  }
  if (request.name_column) {
    choice.display.clear();
    choice.given.clear();
    choice.middle.clear();
    choice.family.clear();
    choice.organisation.clear();
    if (const std::optional<std::size_t> column = NamedColumn(header, *request.name_column)) {
      choice.display.push_back(*column);
    }
  }
  if (request.email_column) {
    choice.emails.clear();
    if (const std::optional<std::size_t> column = NamedColumn(header, *request.email_column)) {
      choice.emails.push_back(*column);
    }
  }
  return choice;
}

std::string CleanField(std::string_view field) {
  std::string clean;
  clean.reserve(field.size());
  for (const char c : field) {
    const bool blank = c == '\r' || c == '\n' || c == '\t' || c == '\0' || c == '\x1A';
    clean.push_back(blank ? ' ' : c);
  }
  const std::size_t first = clean.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const std::size_t last = clean.find_last_not_of(' ');
  return clean.substr(first, last - first + 1);
}

std::vector<std::string> FieldValues(std::string_view field) {
  std::vector<std::string> values;
  for (;;) {
    const std::size_t joint = field.find(kValueSeparator);
    std::string value = CleanField(field.substr(0, joint));
    if (!value.empty()) values.push_back(std::move(value));
    if (joint == std::string_view::npos) break;
    field.remove_prefix(joint + kValueSeparator.size());
  }
  return values;
}

std::string NameOf(const CsvRecord& record, const ColumnChoice& choice) {
  std::string display = FirstValue(record, choice.display);
  std::string name;
  for (const std::vector<std::size_t>* part : {&choice.given, &choice.middle, &choice.family}) {
    const std::string value = FirstValue(record, *part);
    if (value.empty()) continue;
    if (!name.empty()) name += ' ';
    name += value;
  }
  // A display name "Family, Given" reads as the given and family names do.
  const bool given_and_family =
      !FirstValue(record, choice.given).empty() && !FirstValue(record, choice.family).empty();
  if (!display.empty() && !(given_and_family && display.find(',') != std::string::npos)) {
    return display;
  }
  if (!name.empty()) return name;
  return FirstValue(record, choice.organisation);
}

std::vector<std::string> AddressesOf(const CsvRecord& record, const ColumnChoice& choice) {
  std::vector<std::string> addresses;
  for (const std::size_t column : choice.emails) {
    if (column >= record.field_count) continue;
    for (std::string& value : FieldValues(record.fields[column])) {
      addresses.push_back(std::move(value));
    }
  }
  return addresses;
}

std::string HeadersShown(const CsvRecord& header) {
  std::string shown;
  for (std::size_t i = 0; i < header.field_count; ++i) {
    if (i > 0) shown += ", ";
    shown += '"';
    shown += CleanField(header.fields[i]);
    shown += '"';
  }
  return shown;
}

}  // namespace trovelin
