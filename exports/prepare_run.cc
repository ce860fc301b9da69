#include "exports/prepare_run.h"

#include <memory>
#include <new>
#include <optional>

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
    sink.Add(record);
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

// The names of a step's two files, as the DOS calls take them (empty for
// the standard streams) and as lines on standard error show them.
struct StepFiles {
  bool from_input = false;
  std::string export_path;
  std::string list_path;
  std::string export_shown;
  std::string list_shown;
};

// What one reading of the text leaves for the rest of the step: the list,
// made by the first reading, and its encoding; whether a line was said.
struct ListSoFar {
  std::optional<ContactListFile> list;
  TextEncoding encoding = TextEncoding::kUtf8;
  bool noted = false;
};

// Says the notes of `source` and of the input's encoding.
void SayNotes(Dos& dos, const ExportInput& input, const ContactSource& source,
              const StepFiles& files, ListSoFar& so_far) {
  if (!input.EncodingNote().empty()) {
    std::string line = files.export_shown;
    line += ": ";
    line += input.EncodingNote();
    WriteDiagnostic(dos, line);
    so_far.noted = true;
  }
  if (const std::string note = source.StartNote(); !note.empty()) {
    WriteDiagnostic(dos, files.export_shown + ": " + note);
    so_far.noted = true;
  }
}

// Ends the step after the records of `source`: its status.
int Conclude(Dos& dos, const ContactSource& source, ContactSink& sink, ContactListFile& list,
             const StepFiles& files, std::size_t records, const Damage& damage) {
  if (sink.written() == 0) {
    if (damage) RefusePrepare(*damage + "; nothing written");
    if (records == 0) {
      RefusePrepare(files.export_shown + ": " + std::string(source.NoRecordText()) +
                    "; nothing written");
    }
    WriteDiagnostic(dos, sink.Summary(files.list_shown));
    RefusePrepare(files.export_shown + ": no contact has an e-mail address; nothing written");
  }
  list.Commit();
  if (damage) {
    WriteDiagnostic(dos, *damage + "; the contacts before it are written", LineKind::kFailure);
  }
  WriteDiagnostic(dos, sink.Summary(files.list_shown));
  return damage ? kPrepareFailedStatus : 0;
}

// Whether an existing file begins as a list that this step made: the
// header line "Name,E-mail" and its line end. Only such a file is replaced
// with --force.
bool BeginsAsAListMadeBefore(std::string_view start) {
  constexpr std::string_view kHeader = "Name,E-mail";
  return start.starts_with(kHeader) && start.size() > kHeader.size() &&
         (start[kHeader.size()] == '\r' || start[kHeader.size()] == '\n');
}

// One reading of the text into the list: the step's status, or nothing
// when the text begins again (ExportRestart).
std::optional<int> ReadIntoList(Dos& dos, const PrepareRequest& request, ExportInput& input,
                                const StepFiles& files, ListSoFar& so_far) {
  const std::unique_ptr<ContactSource> source =
      OpenContactSource(input, SourceOptions{request.columns});
  SayNotes(dos, input, *source, files, so_far);
  if (!so_far.list) {
    so_far.list.emplace(dos, files.list_path, files.list_shown);
    so_far.encoding = ListEncoding(dos, request, files.list_path, files.list_shown);
    // The list holds the export's contacts: it is no more open than the
    // export.
    so_far.list->Open(files.from_input ? std::string() : files.export_path,
                      request.force ? BeginsAsAListMadeBefore : nullptr,
                      request.force
                          ? std::string_view("; --force replaces only a list whose first line is "
                                             "Name,E-mail")
                          : std::string_view(", or replace a list made before with --force"));
  }
  ContactListFile& list = *so_far.list;
  ContactSink sink(dos, list, files.export_shown, so_far.encoding, request.all_addresses);
  // The text may begin again while nothing that it gave has left the run.
  input.SetRestartCheck(
      [&] { return !so_far.noted && sink.lines_said() == 0 && list.CanRewind(); });
  std::size_t records = 0;
  Damage damage;
  try {
    damage = ReadAll(*source, sink, files.export_shown, records);
  } catch (const ExportRestart&) {
    input.SetRestartCheck({});
    list.Rewind();
    return std::nullopt;
  }
  input.SetRestartCheck({});
  return Conclude(dos, *source, sink, list, files, records, damage);
}

int Prepare(Dos& dos, const PrepareRequest& request) {
  StepFiles files;
  files.from_input = request.export_name == "-";
  const bool to_output = request.output_name == "-";
  if (!files.from_input) files.export_path = PathInFolder(dos, request.folder, request.export_name);
  if (!to_output) files.list_path = PathInFolder(dos, request.folder, request.output_name);
  files.export_shown = files.from_input ? "standard input" : request.export_name;
  files.list_shown = to_output ? "standard output" : request.output_name;
  // A request to end the process from here says that no list was made.
  dos.GuardTemporaryFile({.stopped = ListStoppedLine(files.list_shown, to_output)});

  ExportInput input(dos, files.export_path, files.export_shown);
  input.Open();
  if (!files.from_input && !to_output) {
    const std::optional<FileFacts> source = dos.HandleFacts(input.handle());
    const std::optional<FileFacts> target = dos.PathFacts(files.list_path, true);
    if (SameResolvedPath(files.export_path, files.list_path) ||
        (source && target && source->IsSameFile(*target))) {
      RefusePrepare(files.export_shown + ": is the list to write; name another with -o FILE");
    }
  }
  input.Start(request.input_encoding);
  // The list is made once, by the first reading: a restart rewinds it.
  ListSoFar so_far;
  for (;;) {
    if (const std::optional<int> status = ReadIntoList(dos, request, input, files, so_far)) {
      return *status;
    }
  }
}

}  // namespace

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
