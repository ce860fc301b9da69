// VcardReader: the contacts of a vCard file (versions 2.1, 3.0 and 4.0, one
// file of many cards).
//
// - Lines end at CR LF, LF or CR; a line that begins with a blank or a tab
//   continues the one before it (folding), without that first byte.
// - A property is [group "."] NAME *(";" parameter) ":" value; the group
//   (item1.EMAIL) is passed over.
// - Lines are unfolded as bytes, before anything is decoded (a line may be
//   folded inside a UTF-8 letter).
// - QUOTED-PRINTABLE values (ENCODING=QUOTED-PRINTABLE or the bare word,
//   2.1): "=XX" is one byte, and a line that ends in "=" goes on on the next
//   line (a soft line break).
// - A value's bytes are read once: in the CHARSET that its property names;
//   else as UTF-8 when they are, or in the file's code page (Windows-1252
//   for a file that is UTF-8 but a value that is not). Values of a file
//   that the input has read as text already (UTF-16) are not read again.
// - Backslash escapes: \n and \N a line break, \, \; and \\ the byte.
// - A group card (KIND:group, X-ADDRESSBOOKSERVER-KIND:group) is a record of
//   its own kind; "MAILTO:" before an address is dropped.
// - The name: FN; else N's given, additional and family names joined by
//   one blank; else ORG's first part.
// - The addresses: the EMAIL marked preferred first (PREF in 2.1,
//   TYPE=pref in 3.0, PREF=1 in 4.0: the lowest PREF first), then the
//   others in their order.
// - Lines outside BEGIN:VCARD ... END:VCARD are passed over.
// - Of a line, the first kLongestKeptLine bytes are kept (a photo's data
//   may be longer; no name or address is), so that memory stays bounded.
#ifndef TROVELIN_EXPORTS_VCARD_READER_H_
#define TROVELIN_EXPORTS_VCARD_READER_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "exports/contact_source.h"
#include "exports/export_kinds.h"
#include "exports/text_encoding.h"

namespace trovelin {

inline constexpr std::size_t kLongestKeptLine = std::size_t{256} * 1024;

// A text whose first line is BEGIN:VCARD.
bool IsVcard(std::string_view text);

// The reader of the vCard export `input`.
std::unique_ptr<ContactSource> OpenVcardSource(ExportInput& input, const SourceOptions& options);

class VcardReader : public ContactSource {
 public:
  // `file_bytes`: the encoding of the file whose bytes `blocks` gives (a
  // code page or UTF-8); nothing when `blocks` gives text that was read
  // already.
  explicit VcardReader(TextBlocks& blocks,
                       std::optional<TextEncoding> file_bytes = TextEncoding::kUtf8)
      : blocks_(blocks), file_bytes_(file_bytes) {}

  // The next card; its line is that of its BEGIN:VCARD. kDamaged: the data
  // ended inside the card (no END:VCARD).
  Outcome Next(ContactRecord& contact) override;

  std::string_view DamageText() const override {
    return "a card without its END:VCARD at the end of the file";
  }
  std::string_view NoRecordText() const override { return "no card"; }

 private:
  // The next line without its line end into `line`; false at the end.
  bool NextPhysicalLine(std::string& line);
  // The next unfolded line; false at the end. `line_number` is where it
  // began.
  bool NextLogicalLine(std::string& line, std::size_t& line_number);

  TextBlocks& blocks_;
  std::optional<TextEncoding> file_bytes_;
  std::string_view block_;
  std::size_t at_ = 0;
  bool ended_ = false;
  bool after_cr_ = false;
  std::size_t line_ = 0;  // lines read
  bool has_lookahead_ = false;
  std::string lookahead_;
  std::string line_text_;  // the line that Next reads, its room kept
  std::size_t lookahead_line_ = 0;
};

}  // namespace trovelin

#endif  // TROVELIN_EXPORTS_VCARD_READER_H_
