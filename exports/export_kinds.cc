/*
 * Turns a started input into a record reader: byte signatures and a control-character count weed
 * out binary data, then the sniffers run over the decoded first block. Only text already read is
 * examined, so nothing is consumed before the chosen reader calls Next.
 */
#include "exports/export_kinds.h"

#include "exports/csv_contacts.h"
#include "exports/ldif_reader.h"
#include "exports/prepare_refusal.h"
#include "exports/vcard_reader.h"

namespace trovelin {
namespace {

// The kinds, asked in this order.
constexpr ExportKind kExportKinds[] = {
    {"LDIF", IsLdif, OpenLdifSource},
    {"vCard", IsVcard, OpenVcardSource},
    {"CSV", IsCsv, OpenCsvSource},
};

// Refuses what is no text export at all, by its first bytes.
void RefuseWhatIsNoText(const ExportInput& input) {
  // Signatures are compared with the raw bytes, since decoding may change those above 0x7F.
  const std::string_view raw = input.RawStart();
  const std::string& shown = input.shown();
  if (raw.starts_with("PK\x03\x04") || raw.starts_with("PK\x05\x06")) {
    RefusePrepare(shown +
                  ": a ZIP file (a spreadsheet's .xlsx or .ods is one), not text; open it in the "
                  "spreadsheet and save it as CSV");
  }
  if (raw.starts_with("\xD0\xCF\x11\xE0")) {
    RefusePrepare(shown + ": a spreadsheet's own file (.xls), not text; save it as CSV");
  }
  const std::string_view text = input.Peek().substr(0, 8192);
  std::size_t control = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 && c != '\t' && c != '\r' && c != '\n' && c != '\f' && c != '\x1A') ++control;
  }
  // More than one control byte in twenty refuses: of 8192 bytes, 409 pass (8180) and 410 do not
  // (8200). Empty text gives 0 > 0 and falls through to the check below.
  if (control * 20 > text.size()) {
    RefusePrepare(shown + ": not text (a contact export is CSV, vCard or LDIF text)");
  }
  if (text.find_first_not_of(" \t\r\n\x1A") == std::string_view::npos) {
    RefusePrepare(shown + ": empty; nothing to prepare");
  }
}

}  // namespace

std::string_view FirstLineOf(std::string_view text) {
  for (;;) {
    const std::size_t end = text.find_first_of("\r\n");
    const std::string_view line = text.substr(0, end);
    // The result must stay a view into `text`: IsLdif subtracts the data pointers to step past a
    // comment line.
    if (line.find_first_not_of(" \t\x1A") != std::string_view::npos) return line;
    if (end == std::string_view::npos) return {};
    // Of a CR LF only the CR goes here; the LF then ends an empty line, which is skipped.
    text.remove_prefix(end + 1);
  }
}

std::unique_ptr<ContactSource> OpenContactSource(ExportInput& input, const SourceOptions& options) {
  RefuseWhatIsNoText(input);
  for (const ExportKind& kind : kExportKinds) {
    if (kind.sniff(input.Peek())) return kind.open(input, options);
  }
  RefusePrepare(input.shown() + ": not a contact export (CSV, vCard or LDIF)");
}

}  // namespace trovelin
