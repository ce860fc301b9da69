// The formats that `trovelin --export` writes a book's entries in, one
// writer each, and the table that names them.
//
// Every format is UTF-8 with CR LF line ends:
// - vcard: vCard 4.0 (RFC 6350), one card per entry: FN the name, N the
//   name split at its last blank (the family name after it, the given name
//   before it), EMAIL the address, NICKNAME the alias; text escaped, lines
//   folded at 75 bytes between letters. The default.
// - csv: RFC 4180 for spreadsheets, after a UTF-8 byte order mark (which
//   spreadsheets need to read UTF-8): the header "Name,E-mail,Alias", a
//   field quoted when it holds a comma, a quote, CR or LF.
// - list: the two-column list that a run imports as it is: "Name,E-mail",
//   then "NAME,ADDRESS", each field cleaned as --prepare cleans it and a
//   comma in the name made a blank (ContactListName); an entry without an
//   address is left out (a run would pass it over).
// - ldif: LDIF (RFC 2849): "version: 1", then one inetOrgPerson record per
//   entry, "dn: cn=NAME,mail=ADDRESS" (RFC 4514 escapes), cn, sn, givenName
//   and mail; a value that is not plain ASCII, or begins or ends as LDIF
//   does not let a value stand, in base64 after "::". LDIF has no standard
//   attribute for a nickname: the alias is not written. An entry with
//   neither a name nor an address has no name in a directory: left out.
#ifndef TROVELIN_EXPORTS_BOOK_FORMATS_H_
#define TROVELIN_EXPORTS_BOOK_FORMATS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace trovelin {

enum class ExportFormat : std::uint8_t { kVcard, kCsv, kList, kLdif };

// One entry of the book as the writers take it, each text UTF-8.
struct ExportEntry {
  std::string name;
  std::string address;
  std::string alias;
};

struct BookFormat {
  ExportFormat format;
  std::string_view name;   // as --export=NAME takes it
  std::string_view shown;  // as the summary line names it
  // The bytes written before the first entry, an empty book's too.
  std::string_view header;
  // The bytes that begin every file of the format but an empty one.
  std::string_view start;
  // Appends `entry` to `out`: false, with nothing appended, when the
  // format cannot hold it.
  bool (*append)(const ExportEntry& entry, std::string& out);
  // Why an entry is left out, as the summary line says it.
  std::string_view left_out;
};

// The format of `name`, case ignored; null for any other name.
const BookFormat* BookFormatByName(std::string_view name);
const BookFormat& BookFormatOf(ExportFormat format);
// "vcard, csv, list or ldif".
std::string BookFormatNames();
// True when `start` (the first bytes of a file, or all of a shorter one)
// is the start of a file of one of the formats, or empty: a file that an
// export may replace when asked to.
bool IsBookExportStart(std::string_view start);

// The given and the family name of `name`, split at its last blank, each
// without blanks at its ends; no blank: all of it is the family name.
std::pair<std::string, std::string> SplitAtLastBlank(std::string_view name);

}  // namespace trovelin

#endif  // TROVELIN_EXPORTS_BOOK_FORMATS_H_
