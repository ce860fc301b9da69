#include "exports/prepare_run.h"

#include <new>

#include "errors/diagnostic.h"
#include "exports/contact_list_file.h"
#include "exports/contact_sink.h"
#include "exports/csv_reader.h"
#include "exports/export_input.h"
#include "exports/prepare_refusal.h"
#include "exports/vcard_reader.h"
#include "linefile/file_name.h"

namespace trovelin {
namespace {

constexpr char kSeparators[] = {',', ';', '\t'};
// The records that the header is looked for in, at the most.
constexpr std::size_t kHeaderSearchRecords = 200;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The first line of `text` that holds more than blanks, without its end.
std::string_view FirstLine(std::string_view text) {
  for (;;) {
    const std::size_t end = text.find_first_of("\r\n");
    const std::string_view line = text.substr(0, end);
    if (line.find_first_not_of(" \t\x1A") != std::string_view::npos) return line;
    if (end == std::string_view::npos) return {};
    text.remove_prefix(end + 1);
  }
}

// The lines of an LDIF file: comments, then "version:" or "dn:".
bool IsLdif(std::string_view text) {
  for (;;) {
    const std::string_view line = FirstLine(text);
    if (line.empty()) return false;
    if (line.front() != '#') {
      const std::string lower = Lower(line.substr(0, 8));
      return lower.starts_with("dn:") || lower.starts_with("version:");
    }
    text.remove_prefix(static_cast<std::size_t>(line.data() - text.data()) + line.size());
  }
}

// Refuses what is no text export at all, by its first bytes.
void RefuseWhatIsNoText(const ExportInput& input) {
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
  if (control * 20 > text.size()) {
    RefusePrepare(shown + ": not text (a contact export is CSV or vCard text)");
  }
  if (text.find_first_not_of(" \t\r\n\x1A") == std::string_view::npos) {
    RefusePrepare(shown + ": empty; nothing to prepare");
  }
  if (IsLdif(input.Peek())) {
    RefusePrepare(shown + ": an LDIF file; export the address book as CSV or vCard instead");
  }
}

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

bool RepeatsHeader(const CsvRecord& record, const HeaderFound& found,
                   const std::vector<bool>& wanted) {
  if (record.field_count != found.header.field_count) return false;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (wanted[i] && CleanField(record.fields[i]) != CleanField(found.header.fields[i])) {
      return false;
    }
  }
  return true;
}

// The outcome of reading the records: the damaged record's line, if any.
using Damage = std::optional<std::string>;

Damage PrepareCsv(ExportInput& input, const PrepareRequest& request, ContactListFile& list,
                  const std::string& rights_model, ContactSink& sink, std::size_t& records) {
  CsvRecord widest;
  const std::optional<HeaderFound> found = FindHeader(input, request.columns, widest);
  if (!found && request.columns.email_column) {
    RefusePrepare(input.shown() + ": no column \"" + *request.columns.email_column +
                  "\" (--email-column) among the headers " + HeadersShown(widest));
  }
  if (!found) {
    std::string line = input.shown() + ": no e-mail column among the headers " +
                       HeadersShown(widest) + "; choose the columns with --email-column=HEADER";
    line += " and --name-column=HEADER (a header's text, or a column number from 1)";
    RefusePrepare(std::move(line));
  }
  const HeaderFound& header = *found;
  if (request.columns.name_column && header.choice.display.empty()) {
    RefusePrepare(input.shown() + ": no column \"" + *request.columns.name_column +
                  "\" (--name-column) among the headers " + HeadersShown(header.header));
  }
  CsvReader reader(input, header.separator);
  CsvRecord record;
  for (std::size_t index = 0; index <= header.index; ++index) {
    // The same records as FindHeader read, up to the header.
    reader.Next(record);
  }
  const std::vector<bool> wanted = header.choice.Wanted();
  reader.SetWanted(wanted);
  list.Open(rights_model);
  for (;;) {
    const CsvReader::Outcome outcome = reader.Next(record);
    if (outcome == CsvReader::Outcome::kEnd) return std::nullopt;
    if (outcome == CsvReader::Outcome::kDamaged) {
      return input.shown() + ":" + std::to_string(record.line) +
             ": a quoted field is not closed by the end of the file";
    }
    ++records;
    if (RepeatsHeader(record, header, wanted)) {
      sink.RepeatedHeader(record.line);
      continue;
    }
    sink.Add(NameOf(record, header.choice), AddressesOf(record, header.choice), record.line);
  }
}

Damage PrepareVcards(ExportInput& input, ContactSink& sink, std::size_t& records) {
  VcardReader reader(input);
  VcardContact contact;
  for (;;) {
    const VcardReader::Outcome outcome = reader.Next(contact);
    if (outcome == VcardReader::Outcome::kEnd) return std::nullopt;
    if (outcome == VcardReader::Outcome::kDamaged) {
      return input.shown() + ":" + std::to_string(contact.line) +
             ": a card without its END:VCARD at the end of the file";
    }
    ++records;
    sink.Add(std::move(contact.name), contact.addresses, contact.line);
  }
}

int Prepare(Dos& dos, const PrepareRequest& request) {
  const bool from_input = request.export_name == "-";
  const bool to_output = request.output_name == "-";
  const std::string export_path =
      from_input ? std::string() : PathInFolder(dos, request.folder, request.export_name);
  const std::string list_path =
      to_output ? std::string() : PathInFolder(dos, request.folder, request.output_name);
  const std::string export_shown = from_input ? "standard input" : request.export_name;
  const std::string list_shown = to_output ? "standard output" : request.output_name;

  ExportInput input(dos, export_path, export_shown);
  input.Open();
  if (!from_input && !to_output) {
    const std::optional<FileFacts> source = dos.HandleFacts(input.handle());
    const std::optional<FileFacts> target = dos.PathFacts(list_path, true);
    if (SameResolvedPath(export_path, list_path) ||
        (source && target && source->IsSameFile(*target))) {
      RefusePrepare(export_shown + ": is the list to write; name another with -o FILE");
    }
  }
  input.Start(request.input_encoding);
  RefuseWhatIsNoText(input);

  ContactListFile list(dos, list_path, list_shown, request.force);
  ContactSink sink(dos, list, export_shown, request.output_encoding, request.all_addresses);
  std::size_t records = 0;
  Damage damage;
  // The list holds the export's contacts: it is no more open than the
  // export.
  const std::string rights_model = from_input ? std::string() : export_path;
  const bool is_vcard = Lower(FirstLine(input.Peek()).substr(0, 11)) == "begin:vcard";
  if (is_vcard) {
    list.Open(rights_model);
    damage = PrepareVcards(input, sink, records);
  } else {
    damage = PrepareCsv(input, request, list, rights_model, sink, records);
  }
  if (sink.written() == 0) {
    if (damage) RefusePrepare(*damage + "; nothing written");
    if (records == 0) {
      RefusePrepare(export_shown + (is_vcard
                                        ? ": no card; nothing written"
                                        : ": a header line only, no contact; nothing written"));
    }
    WriteDiagnostic(dos, sink.Summary(list_shown));
    RefusePrepare(export_shown + ": no contact has an e-mail address; nothing written");
  }
  list.Commit();
  if (damage) {
    WriteDiagnostic(dos, *damage + "; the contacts before it are written", LineKind::kFailure);
  }
  WriteDiagnostic(dos, sink.Summary(list_shown));
  return damage ? kPrepareFailedStatus : 0;
}

// Appends one part of a name to `path`, whose root ends at `root`: "." and
// an empty part add nothing, ".." takes the last part away.
void AppendPart(std::string& path, std::size_t root, std::string_view part) {
  if (part.empty() || part == ".") return;
  if (part == "..") {
    std::size_t cut = path.size();
    while (cut > root && !IsSeparator(path[cut - 1])) --cut;
    path.resize(cut > root ? cut - 1 : root);
    return;
  }
  if (path.size() > root) path += '\\';
  path += part;
}

}  // namespace

std::string PathInFolder(Dos& dos, const std::string& folder, const std::string& name) {
  if (!name.empty() && name.front() == '/') return name;
  if (name.size() >= 2 && name[1] == ':') return name;
  const char drive = static_cast<char>('A' + dos.CurrentDrive());
  if (!name.empty() && IsSeparator(name.front())) return std::string(1, drive) + ":" + name;
  std::string path = folder.empty() ? std::string(1, drive) + ":\\" +
                                          dos.CurrentDirectory(dos.CurrentDrive() + 1).value_or("")
                                    : PathInFolder(dos, {}, folder);
  std::size_t root = path.find_first_of("\\/");
  root = root == std::string::npos ? path.size() : root + 1;
  while (path.size() > root && IsSeparator(path.back())) path.pop_back();
  for (std::size_t start = 0; start <= name.size();) {
    std::size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    AppendPart(path, root, std::string_view(name).substr(start, end - start));
    start = end + 1;
  }
  return path;
}

int RunPrepare(Dos& dos, const PrepareRequest& request) {
  SetNotesShown(!request.quiet);
  try {
    return Prepare(dos, request);
  } catch (const PrepareRefusal& refusal) {
    WriteDiagnostic(dos, refusal.text, LineKind::kFailure);
  } catch (const std::bad_alloc&) {
    WriteDiagnostic(dos, "out of memory", LineKind::kFailure);
  }
  return kPrepareFailedStatus;
}

}  // namespace trovelin
