// LdifReader: the contacts of an LDIF file (RFC 2849), as the address
// books of mail clients and directory servers export them; a
// ContactSource.
//
// - The file is read as bytes (ExportInput::TakeBytes): lines end
//   at LF or CR LF; a line that begins with one blank continues the one
//   before it, without that blank, joined as bytes (a fold may cut a
//   letter). Lines that begin with "#" (comments, folded ones too) and a
//   "version:" line before a record's "dn:" are passed over. Records are
//   separated by empty lines.
// - "ATTRIBUTE: value" is the value as it stands, blanks before it
//   dropped; "ATTRIBUTE:: base64" the decoded bytes; options after ";" in
//   the attribute's name (cn;lang-de) are passed over, and names are
//   compared without regard to case. A value is read as UTF-8, or, when
//   its bytes are not UTF-8, in the file's code page as guessed
//   (Windows-1252 for a file judged UTF-8). "ATTRIBUTE:< URL" is never
//   read: for an attribute that a name or an address is taken from, the
//   export is refused with a line naming its line; any other is passed
//   over.
// - The name: cn; else givenName and sn joined by a blank; else
//   displayName. The addresses: mail (and its other names rfc822Mailbox,
//   email, emailAddress), then mozillaSecondEmail and mailAlternateAddress,
//   each value in its order.
// - A group (objectclass groupOfNames or groupOfUniqueNames, or member:
//   or uniqueMember: lines) is a group record: left out and counted. A
//   change record other than "changetype: add" (modify, delete, modrdn,
//   moddn) holds no contact and is passed over.
// - A base64 value that does not decode, of an attribute that a name or
//   an address is taken from, refuses the export with a line naming it.
// - Of a line, the first kLongestLdifLine bytes are kept (a photo's data
//   may be longer; no name or address is), so that memory stays bounded.
#ifndef TROVELIN_EXPORTS_LDIF_READER_H_
#define TROVELIN_EXPORTS_LDIF_READER_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "exports/contact_source.h"
#include "exports/export_kinds.h"
#include "exports/text_encoding.h"

namespace trovelin {

inline constexpr std::size_t kLongestLdifLine = std::size_t{64} * 1024;

// A text whose first line, after comments, begins with "dn:" or
// "version:".
bool IsLdif(std::string_view text);

// The reader of the LDIF export `input`.
std::unique_ptr<ContactSource> OpenLdifSource(ExportInput& input, const SourceOptions& options);

class LdifReader : public ContactSource {
 public:
  // `shown` names the export in a refusal; `code_page` reads the values
  // whose bytes are not UTF-8.
  LdifReader(TextBlocks& blocks, std::string shown, TextEncoding code_page)
      : blocks_(blocks), shown_(std::move(shown)), code_page_(code_page) {}

  // The next record that holds a contact or a group; its line is that of
  // its "dn:". Never damaged: an LDIF record has no end of its own.
  Outcome Next(ContactRecord& record) override;

  std::string_view DamageText() const override { return "a damaged record"; }
  std::string_view NoRecordText() const override { return "no record"; }

 private:
  // The next physical line, without its end, into `line`; false at the
  // end.
  bool NextPhysicalLine(std::string& line);
  // The next unfolded line; false at the end. `line_number` is where it
  // began.
  bool NextLogicalLine(std::string& line, std::size_t& line_number);

  TextBlocks& blocks_;
  std::string shown_;
  TextEncoding code_page_;
  std::string_view block_;
  std::size_t at_ = 0;
  bool ended_ = false;
  std::size_t line_ = 0;  // physical lines read
  bool has_lookahead_ = false;
  std::string lookahead_;
  std::size_t lookahead_line_ = 0;
};

}  // namespace trovelin

#endif  // TROVELIN_EXPORTS_LDIF_READER_H_
