#include "import/contact_conversion.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "errors/diagnostic.h"
#include "errors/run_error.h"
#include "import/book_contacts.h"
#include "import/book_entries.h"
#include "linefile/line_writer.h"
#include "text/text_operations.h"

namespace trovelin {
namespace {

// The way out of a semicolon list: the prepare step, which finds the
// separator from the header, run on the list under a name of its own (the
// mv refuses to replace an export.csv; a second time, --prepare refuses to
// replace the address.csv that the first made). The sed, which changes the
// first semicolon of each line that has no comma, is the alternative.
constexpr std::string_view kSemicolonHint =
    "; its separator is ';' (a semicolon list): make a two-column list of it with mv -n "
    "address.csv export.csv && trovelin --prepare export.csv and run again (or convert it in "
    "place with sed -i '/,/!s/;/,/' address.csv)";

// The name of the contact list as the lines on standard error give it.
constexpr std::string_view kListName = "address.csv";

bool StartsWithUtf16Mark(ByteView line) {
  return line.size() >= 2 && ((static_cast<unsigned char>(line[0]) == 0xFF &&
                               static_cast<unsigned char>(line[1]) == 0xFE) ||
                              (static_cast<unsigned char>(line[0]) == 0xFE &&
                               static_cast<unsigned char>(line[1]) == 0xFF));
}

}  // namespace

std::size_t SplitContactLines(StringSpace& space, ImportTables& tables) {
  const ContactLineTable& lines = tables.ContactLines;
  // A list in UTF-16 reads as bytes of another alphabet, its zero bytes
  // dropped: refused whole before anything else is looked at.
  if (IsUtf16List(tables)) {
    RaiseRunError(error::kIllegalFunctionCall,
                  std::string(kListName) +
                      ": the file is UTF-16; convert it first (only a file that begins "
                      "as UTF-16 does), for example with od -An -tx1 -N2 address.csv | "
                      "grep -qE 'ff fe|fe ff' && iconv -f UTF-16 -t CP1252 address.csv > "
                      "address.csv.new && mv address.csv.new address.csv");
  }
  std::size_t j = 0;
  while (j < lines.LinesBeforeFirstEmpty()) {
    // A line past the last slot would be dropped without a word; the run
    // refuses the list instead, before anything is written.
    if (j == kContactSlots) {
      const std::size_t contacts = lines.LinesBeforeFirstEmpty() - 1;
      RaiseRunError(
          error::kSubscriptOutOfRange,
          std::string(kListName) + ": " + std::to_string(contacts) +
              " contacts; one run takes 100: import it in parts under another name (mv -n "
              "address.csv all-contacts.csv && trovelin-import-in-parts all-contacts.csv)");
    }
    const ByteView line = lines.Line(j);
    const int comma = FirstPosition(line, ",");
    if (comma == 0) {
      std::string said =
          std::string(kListName) + ":" + std::to_string(j + 1) + ": no comma in the line";
      // Spreadsheets of many countries separate the fields by semicolons.
      if (FirstPosition(line, ";") != 0) said += kSemicolonHint;
      RaiseRunError(error::kIllegalFunctionCall, std::move(said));
    }
    tables.ContactNames[j] = LeftmostBytes(space, line, comma - 1);
    const int email_length = TextLength(line) - comma;
    tables.ContactEmails[j] = RightmostBytes(space, line, email_length);
    ++j;
  }
  return j;
}

std::size_t WriteEntryBlocks(ChannelTable& channels, const ImportTables& tables,
                             std::size_t split_lines, FileNumber number,
                             const std::vector<bool>& left_out) {
  std::size_t blocks = 0;
  for (std::size_t j = 1; j < split_lines && j < kContactSlots; ++j) {
    // A contact without an e-mail address is passed over; the ones after it
    // are still imported.
    if (tables.ContactEmails[j].empty()) continue;
    if (j < left_out.size() && left_out[j]) continue;
    ++blocks;
    WriteLine(channels, number, "");
    WriteLine(channels, number, kEntryTypeLine);
    WriteText(channels, number, kNameLabel);
    WriteLine(channels, number, tables.ContactNames[j].bytes());
    WriteText(channels, number, kEmailLabel);
    WriteLine(channels, number, tables.ContactEmails[j].bytes());
    WriteLine(channels, number, kAliasLabel);
  }
  return blocks;
}

bool IsUtf16List(const ImportTables& tables) {
  return tables.ContactLines.WholeLines() > 0 && StartsWithUtf16Mark(tables.ContactLines.Line(0));
}

std::optional<std::size_t> MixedLineEndsSlot(const ImportTables& tables, std::size_t split_lines) {
  for (std::size_t j = 0; j < split_lines && j < tables.ContactLines.WholeLines(); ++j) {
    const ByteView line = tables.ContactLines.Line(j);
    // Most lines hold no LF at all: only those are walked for their quotes.
    if (line.find('\n') == ByteView::npos) continue;
    bool quoted = false;
    for (const char byte : line) {
      if (byte == '"') quoted = !quoted;
      if (byte == '\n' && !quoted) return j;
    }
  }
  return std::nullopt;
}

void NoteMixedLineEnds(Dos& dos, const ImportTables& tables, std::size_t split_lines) {
  if (const std::optional<std::size_t> slot = MixedLineEndsSlot(tables, split_lines)) {
    WriteDiagnostic(
        dos, std::string(kListName) + ":" + std::to_string(*slot + 1) + ": " + kMixedLineEndsNote);
  }
}

void NotePassedOver(Dos& dos, const ImportTables& tables, std::size_t split_lines) {
  const ContactLineTable& lines = tables.ContactLines;
  std::string skipped;
  std::size_t skipped_count = 0;
  for (std::size_t j = 1; j < split_lines && j < kContactSlots; ++j) {
    if (!tables.ContactEmails[j].empty()) continue;
    skipped += skipped_count == 0 ? " " : ", ";
    skipped += std::to_string(j + 1);
    ++skipped_count;
  }
  if (skipped_count != 0) {
    WriteDiagnostic(dos, std::string(kListName) + ": " + std::to_string(skipped_count) +
                             (skipped_count == 1 ? " contact" : " contacts") +
                             " without an e-mail part skipped (line" +
                             (skipped_count == 1 ? "" : "s") + skipped + ")");
  }
  // Lines after the first empty line, said only when one of them holds
  // something: an empty line at the end is no news.
  if (split_lines < lines.size()) {
    if (lines.SomethingAfterFirstEmpty()) {
      const std::size_t after = lines.size() - split_lines - 1;
      WriteDiagnostic(dos, std::string(kListName) + ": " + std::to_string(after) +
                               (after == 1 ? " line" : " lines") + " after the empty line " +
                               std::to_string(split_lines + 1) +
                               " not read (an empty line ends the list)");
    }
  }
  if (split_lines > 0 && FirstPosition(tables.ContactEmails[0].bytes(), "@") != 0) {
    WriteDiagnostic(dos, std::string(kListName) + ":1: " + kHeaderHoldsAtNote);
  }
}

namespace {

// The columns of the header line: its commas outside double quotes, and
// one more.
std::size_t HeaderColumns(const ContactPair& header) {
  std::size_t columns = 1;
  bool quoted = false;
  for (const ByteView part : {header.first, ByteView(","), header.second}) {
    for (const char byte : part) {
      if (byte == '"') quoted = !quoted;
      if (byte == ',' && !quoted) ++columns;
    }
  }
  return columns;
}

// True when `name` begins with a double quote that it does not close.
bool OpensAQuoteItDoesNotClose(ByteView name) {
  if (name.empty() || name.front() != '"') return false;
  return std::count(name.begin(), name.end(), '"') % 2 == 1;
}

}  // namespace

std::vector<SlotNote> WholeExportNotes(const std::vector<ContactPair>& parts) {
  std::vector<SlotNote> notes;
  if (parts.empty()) return notes;
  const std::size_t last = std::min(parts.size(), kContactSlots);
  std::size_t imported = 0;
  std::size_t with_comma = 0;
  for (std::size_t j = 1; j < last; ++j) {
    const ByteView email = parts[j].second;
    if (!email.empty()) ++imported;
    if (email.find(',') != ByteView::npos) ++with_comma;
  }
  const std::size_t columns = HeaderColumns(parts[0]);
  if (columns > 2 && with_comma * 2 > imported) {
    notes.emplace_back(0, std::string(kListName) + ": the header has " + std::to_string(columns) +
                              " columns, so each entry's address is the rest of its line; make a "
                              "two-column list with trovelin --prepare");
  }
  for (std::size_t j = 1; j < last; ++j) {
    const auto& [name, email] = parts[j];
    if (email.empty() || !OpensAQuoteItDoesNotClose(name)) continue;
    notes.emplace_back(j, std::string(kListName) + ":" + std::to_string(j + 1) + ": the name " +
                              std::string(name) +
                              " was cut at the comma inside its quotes; make a two-column list "
                              "with trovelin --prepare");
  }
  return notes;
}

void NoteWholeExport(Dos& dos, const ImportTables& tables, std::size_t split_lines) {
  for (const auto& [slot, text] : WholeExportNotes(SplitParts(tables, split_lines))) {
    WriteDiagnostic(dos, text);
  }
}

}  // namespace trovelin
