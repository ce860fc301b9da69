/*
 * Holds the table of export formats, the lookups in it, and the writer of the two-column list; the
 * other writers come from their own headers. An export picks its row by name or by enum value and
 * then works only through the row's texts and its append function. The same rows tell whether an
 * existing file begins as an export does.
 */
#include "exports/book_formats.h"

#include "exports/column_table.h"
#include "exports/contact_sink.h"
#include "exports/csv_writer.h"
#include "exports/ldif_writer.h"
#include "exports/vcard_writer.h"

namespace trovelin {
namespace {

// A line of the two-column list: what --prepare would write of it.
bool AppendListLine(const ExportEntry& entry, std::string& out) {
  // The address is tested before anything is appended, which keeps the promise that a refused
  // entry leaves `out` as it was.
  const std::string address = CleanField(entry.address);
  if (address.empty()) return false;
  out += WithoutCommas(CleanField(entry.name));
  out += ',';
  out += address;
  out += "\r\n";
  return true;
}

// The rows must stand in the order of ExportFormat, because BookFormatOf uses the enum value as an
// index. A new format needs its row at the matching place.
constexpr BookFormat kFormats[] = {
    {ExportFormat::kVcard, "vcard", "vCard 4.0", "", kVcardStart, AppendVcard, ""},
    {ExportFormat::kCsv, "csv", "CSV", kCsvStart, kCsvStart, AppendCsvRecord, ""},
    {ExportFormat::kList, "list", "a two-column list", kContactListHeader, kContactListHeader,
     AppendListLine, "without an address"},
    {ExportFormat::kLdif, "ldif", "LDIF", kLdifStart, kLdifStart, AppendLdifRecord,
     "without a name or an address"},
};

// Only `a` is lowered, and only in ASCII, so `b` must already be in lower case, as the names in
// the table are: "VCard" matches "vcard".
bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

const BookFormat* BookFormatByName(std::string_view name) {
  for (const BookFormat& format : kFormats) {
    if (SameLetters(name, format.name)) return &format;
  }
  return nullptr;
}

const BookFormat& BookFormatOf(ExportFormat format) {
  return kFormats[static_cast<std::size_t>(format)];
}

std::string BookFormatNames() {
  std::string names;
  for (std::size_t i = 0; i < std::size(kFormats); ++i) {
    // The last name is joined by " or ", those between by a comma.
    if (i > 0) names += i + 1 == std::size(kFormats) ? " or " : ", ";
    names += kFormats[i].name;
  }
  return names;
}

bool IsBookExportStart(std::string_view start) {
  if (start.empty()) return true;
  for (const BookFormat& format : kFormats) {
    // A file shorter than a format's start does not match that format, even if its bytes agree so
    // far.
    if (start.starts_with(format.start)) return true;
  }
  return false;
}

// "Mary Ann Lee" gives "Mary Ann" and "Lee". Trimming first keeps a blank at the end from making
// the family name empty; a name of blanks alone gives two empty parts.
std::pair<std::string, std::string> SplitAtLastBlank(std::string_view name) {
  name = Trimmed(name);
  const std::size_t blank = name.find_last_of(' ');
  if (blank == std::string_view::npos) return {std::string(), std::string(name)};
  // The given part is trimmed again, as several blanks may stand before the family name.
  return {std::string(Trimmed(name.substr(0, blank))), std::string(name.substr(blank + 1))};
}

}  // namespace trovelin
