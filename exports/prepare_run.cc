#include "exports/prepare_run.h"

#include <memory>
#include <new>

#include "errors/diagnostic.h"
#include "exports/book_encoding.h"
#include "exports/contact_list_file.h"
#include "exports/contact_sink.h"
#include "exports/export_input.h"
#include "exports/export_kinds.h"
#include "exports/prepare_refusal.h"
#include "import/import_run.h"
#include "linefile/file_name.h"

namespace trovelin {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The outcome of reading the records: the damaged record's line, if any.
using Damage = std::optional<std::string>;

// The one loop: every record of `source` into `sink`, counted in `records`.
Damage ReadAll(ContactSource& source, ContactSink& sink, const std::string& shown,
               std::size_t& records) {
  ContactRecord record;
  for (;;) {
    const ContactSource::Outcome outcome = source.Next(record);
    if (outcome == ContactSource::Outcome::kEnd) return std::nullopt;
    if (outcome == ContactSource::Outcome::kDamaged) {
      return shown + ":" + std::to_string(record.line) + ": " + std::string(source.DamageText());
    }
    ++records;
    sink.Add(std::move(record));
  }
}

// The encoding the list is written in: the one asked for, else that of the
// book beside the list (said), else UTF-8.
TextEncoding ListEncoding(Dos& dos, const PrepareRequest& request, const std::string& list_path,
                          const std::string& list_shown) {
  if (request.output_encoding) return *request.output_encoding;
  if (list_path.empty()) return TextEncoding::kUtf8;
  const std::optional<TextEncoding> book = EncodingOfBookBeside(dos, list_path);
  if (!book || *book == TextEncoding::kUtf8) return TextEncoding::kUtf8;
  WriteDiagnostic(dos, list_shown + ": written in " + std::string(EncodingName(*book)) + ", as " +
                           kAddressBookName +
                           " beside it is (--encoding=UTF-8 writes it in UTF-8)");
  return *book;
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
  const std::unique_ptr<ContactSource> source =
      OpenContactSource(input, SourceOptions{request.columns});
  if (!input.EncodingNote().empty())
    WriteDiagnostic(dos, export_shown + ": " + input.EncodingNote());
  if (const std::string note = source->StartNote(); !note.empty()) {
    WriteDiagnostic(dos, export_shown + ": " + note);
  }

  ContactListFile list(dos, list_path, list_shown);
  const TextEncoding encoding = ListEncoding(dos, request, list_path, list_shown);
  ContactSink sink(dos, list, export_shown, encoding, request.all_addresses);
  // The list holds the export's contacts: it is no more open than the
  // export.
  list.Open(from_input ? std::string() : export_path);
  std::size_t records = 0;
  const Damage damage = ReadAll(*source, sink, export_shown, records);
  if (sink.written() == 0) {
    if (damage) RefusePrepare(*damage + "; nothing written");
    if (records == 0) {
      RefusePrepare(export_shown + ": " + std::string(source->NoRecordText()) +
                    "; nothing written");
    }
    WriteDiagnostic(dos, sink.Summary(list_shown));
    RefusePrepare(export_shown + ": no contact has an e-mail address; nothing written");
  }
  list.Commit();
  if (damage) WriteDiagnostic(dos, *damage + "; the contacts before it are written");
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
  try {
    return Prepare(dos, request);
  } catch (const PrepareRefusal& refusal) {
    WriteDiagnostic(dos, refusal.text);
  } catch (const std::bad_alloc&) {
    WriteDiagnostic(dos, "out of memory");
  }
  return kPrepareFailedStatus;
}

}  // namespace trovelin
