#include "import/import_run.h"

#include <optional>
#include <string>
#include <utility>

#include "errors/diagnostic.h"
#include "errors/error_address.h"
#include "errors/error_number.h"
#include "errors/run_error.h"
#include "import/book_contacts.h"
#include "import/call_sites.h"
#include "import/contact_conversion.h"
#include "linefile/line_copy.h"
#include "linefile/line_reader.h"

namespace trovelin {
namespace {

std::uint16_t Offset(CallSite site) { return static_cast<std::uint16_t>(site); }
// The step of the run at `site`: a failure until its end names it.
CallSiteStep At(CallSite site) { return CallSiteStep(Offset(site)); }

constexpr FileNumber kBookIn = 1;
constexpr FileNumber kWorkOut = 2;
constexpr FileNumber kContactsIn = 3;
constexpr FileNumber kWorkAppend = 4;
constexpr FileNumber kBookOut = 5;
constexpr FileNumber kWorkIn = 6;

// The files that the run must find again as it left them: the book as it
// read it, and its own working file.
struct RunFiles {
  std::optional<FileFacts> book;
  std::string real_book;
  std::optional<FileFacts> working;
};

// Every file of the run is a plain file on a disk.
OpenRules DiskFile() {
  OpenRules rules;
  rules.disk_files_only = true;
  return rules;
}

// The contact list: read through a symbolic link only when every link on
// the way is its owner's or the run's own, so that no one else's link
// makes a run (as root above all) read a file that is not the user's.
OpenRules ContactList() {
  OpenRules rules = DiskFile();
  rules.trusted_links_only = true;
  return rules;
}

// The book, as every reader of it opens it (import/book_opens.h), kept
// as the run's options ask. `files` keeps what the first opening found.
OpenRules Book(bool first_open, RunFiles& files, const ImportOptions& options = {}) {
  OpenRules rules = BookRules(first_open, files.book, files.real_book, options.keep_backup);
  rules.backup_naming = options.backup_naming;
  rules.words = {.noun = "book", .stopped = kStoppedBeforeTheNewBook};
  return rules;
}

// The working file is written only as a file of its own: never through a
// link, never as another name of the book or the list, and no more open
// than the book whose copy it holds. The file that the run opens at the
// copy is the one that it appends to and reads back: `working_file` keeps
// its identity.
OpenRules WorkingFile(std::optional<FileFacts>& working_file) {
  OpenRules rules = DiskFile();
  rules.no_links = true;
  rules.other_files = {kAddressBookName, kContactListName};
  rules.rights_model = kAddressBookName;
  rules.known_file = &working_file;
  return rules;
}

// The working file of the copy is a new file every run: no file that was
// there before, nor any descriptor held on it, gets a byte of the book.
OpenRules FreshWorkingFile(std::optional<FileFacts>& working_file) {
  OpenRules rules = WorkingFile(working_file);
  rules.fresh_file = true;
  rules.words = {.noun = "working file", .stopped = kStoppedBeforeTheNewBook};
  return rules;
}

// The working file read back: the same file, not a link.
OpenRules WorkingFileReadBack(std::optional<FileFacts>& working_file) {
  OpenRules rules = DiskFile();
  rules.no_links = true;
  rules.known_file = &working_file;
  return rules;
}

std::string Bytes(std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// A note of the files themselves, said when found and kept for a check.
void NoteOfTheFiles(ChannelTable& channels, ImportSummary& summary, std::string text,
                    bool wrong_entries = false) {
  WriteDiagnostic(channels.dos(), text);
  if (wrong_entries) summary.wrong_file_notes.push_back(summary.file_notes.size());
  summary.file_notes.push_back(std::move(text));
}

// The book is looked through before anything is written (import/book_opens.h).
void LookThroughBook(ChannelTable& channels, ImportSummary& summary) {
  if (LookThroughBook(channels, kBookIn)) {
    NoteOfTheFiles(channels, summary, kBookLineFeedEndsNote);
  }
}

// Pass 1: copy the address book into the working file.
void CopyBookIntoWorkingFile(ChannelTable& channels, ImportTables& tables, RunFiles& files,
                             ImportSummary& summary) {
  BookContactsWatch watch;
  {
    const CallSiteStep step = At(CallSite::kOpenBookForCopy);
    channels.OpenChannel({.name = kAddressBookName,
                          .number = kBookIn,
                          .mode = ChannelMode::kInput,
                          .rules = Book(/*first_open=*/true, files)});
    LookThroughBook(channels, summary);
  }
  {
    // The copy enters the sites of its own steps.
    const CallSiteStep step = At(CallSite::kOpenWorkForCopy);
    channels.OpenChannel({.name = kWorkingFileName,
                          .number = kWorkOut,
                          .mode = ChannelMode::kOutput,
                          .rules = FreshWorkingFile(files.working)});
    CopyLines(channels, kBookIn, kWorkOut,
              {.at_end = Offset(CallSite::kCopyAtEnd),
               .read = Offset(CallSite::kCopyRead),
               .write = Offset(CallSite::kCopyWrite)},
              tables.BookLines, &watch);
    summary.book_entries = watch.Entries();
    summary.book = watch.TakeContacts();
  }
  {
    const CallSiteStep step = At(CallSite::kCloseWorkAfterCopy);
    channels.CloseChannel(kWorkOut);
  }
  const CallSiteStep step = At(CallSite::kCloseBookAfterCopy);
  channels.CloseChannel(kBookIn);
}

// Pass 2's load: every line of the contact list into its table. The lines
// that the conversion never reads keep only their room: the same charges,
// without their bytes.
void LoadTheContacts(ChannelTable& channels, ImportTables& tables) {
  std::string unread;
  for (;;) {
    {
      const CallSiteStep step = At(CallSite::kLoadAtEnd);
      if (AtEndOfFile(channels, kContactsIn) != 0) break;
    }
    const CallSiteStep step = At(CallSite::kLoadRead);
    if (tables.ContactLines.KeepsNextWhole()) {
      tables.ContactLines.Add(ReadLine(channels, kContactsIn));
    } else {
      tables.ContactLines.Add(ReadLineInto(channels, kContactsIn, unread));
    }
  }
}

// Pass 2: load the contact list whole, split it whole, then append; with
// `new_only`, without the contacts of the book and the list's repeats.
void AppendTheContacts(ChannelTable& channels, ImportTables& tables, RunFiles& files, bool new_only,
                       ImportSummary& summary) {
  InputLook look;
  {
    const CallSiteStep step = At(CallSite::kOpenContacts);
    channels.OpenChannel({.name = kContactListName,
                          .number = kContactsIn,
                          .mode = ChannelMode::kInput,
                          .rules = ContactList()});
    // Lists written by Unix tools end their lines with LF alone.
    look = channels.LookThroughInput(kContactsIn);
  }
  const bool line_feed_ends = look.line_feed_ends;
  summary.line_feed_ends = line_feed_ends;
  {
    const CallSiteStep step = At(CallSite::kOpenWorkForAppend);
    channels.OpenChannel({.name = kWorkingFileName,
                          .number = kWorkAppend,
                          .mode = ChannelMode::kAppend,
                          .rules = WorkingFile(files.working)});
  }
  LoadTheContacts(channels, tables);
  if (look.data_after_mark) {
    NoteOfTheFiles(channels, summary,
                   "address.csv: an end-of-file mark (0x1A) at offset " +
                       std::to_string(*look.end_mark) + "; the " + Bytes(look.bytes_after_mark) +
                       " after it " + (look.bytes_after_mark == 1 ? "is" : "are") + " not read");
  }
  // Said once the list is known not to be UTF-16, which has a line of its
  // own; also before a failure, as it tells how the lines were counted.
  if (line_feed_ends && !IsUtf16List(tables)) {
    NoteOfTheFiles(channels, summary, kLineFeedEndsNote);
  }
  std::size_t split_lines = 0;
  {
    const CallSiteStep step = At(CallSite::kSplit);
    split_lines = SplitContactLines(channels.space(), tables);
    summary.split_lines = split_lines;
    if (new_only) {
      summary.left_out =
          CompareWithBook(summary.book, SplitParts(tables, split_lines), /*repeats=*/true).left_out;
    }
  }
  {
    const CallSiteStep step = At(CallSite::kWriteEntries);
    summary.entries =
        WriteEntryBlocks(channels, tables, split_lines, kWorkAppend, summary.left_out);
  }
  {
    const CallSiteStep step = At(CallSite::kCloseContacts);
    channels.CloseChannel(kContactsIn);
  }
  const CallSiteStep step = At(CallSite::kCloseWorkAfterAppend);
  channels.CloseChannel(kWorkAppend);
}

// Pass 3: copy the working file back over the address book.
void WriteBack(ChannelTable& channels, ImportTables& tables, RunFiles& files,
               const ImportOptions& options) {
  {
    const CallSiteStep step = At(CallSite::kOpenBookForWriteBack);
    // The address book is replaced in one step when channel 5 is closed, so
    // a failure in this pass leaves it as it was.
    channels.OpenChannel({.name = kAddressBookName,
                          .number = kBookOut,
                          .mode = ChannelMode::kOutput,
                          .replace_on_close = true,
                          .rules = Book(/*first_open=*/false, files, options)});
  }
  {
    // The copy enters the sites of its own steps.
    const CallSiteStep step = At(CallSite::kOpenWorkForWriteBack);
    channels.OpenChannel({.name = kWorkingFileName,
                          .number = kWorkIn,
                          .mode = ChannelMode::kInput,
                          .rules = WorkingFileReadBack(files.working)});
    CopyLines(channels, kWorkIn, kBookOut,
              {.at_end = Offset(CallSite::kWriteBackAtEnd),
               .read = Offset(CallSite::kWriteBackRead),
               .write = Offset(CallSite::kWriteBackWrite)},
              tables.MergedLines);
  }
  {
    const CallSiteStep step = At(CallSite::kCloseBookAfterWriteBack);
    channels.CloseChannel(kBookOut);
  }
  const CallSiteStep step = At(CallSite::kCloseWorkAfterWriteBack);
  channels.CloseChannel(kWorkIn);
}

// The names of the list and of the book, one in UTF-8 and the other not.
// Two code pages are not told apart: a few names do not tell them. Both
// texts are bounded by the string space.
void NoteEncodings(ChannelTable& channels, const ImportTables& tables, const ImportOptions& options,
                   ImportSummary& summary) {
  if (options.name_encoding == nullptr || summary.book.empty()) return;
  std::string book_text;
  for (const auto& [key, spelled] : summary.book) {
    book_text += spelled;
    book_text += '\n';
  }
  // A key joins the name and the address with a 0x00 byte.
  for (char& c : book_text) c = c == '\0' ? '\n' : c;
  std::string list_text;
  for (const ContactPair& contact : SplitParts(tables, summary.split_lines)) {
    list_text.append(contact.first).append(1, '\n').append(contact.second).append(1, '\n');
  }
  const std::string book = options.name_encoding(book_text);
  const std::string list = options.name_encoding(list_text);
  if (book.empty() || list.empty() || (book == "UTF-8") == (list == "UTF-8")) return;
  NoteOfTheFiles(channels, summary,
                 std::string(kContactListName) + " is " + list + ", " + kAddressBookName + " is " +
                     book +
                     ": the names appended do not read as the book's own; make the list again "
                     "beside the book with trovelin --prepare, which writes it as the book is",
                 /*wrong_entries=*/true);
}

}  // namespace

void ImportRun(ChannelTable& channels, ImportTables& tables) {
  ImportSummary summary;
  ImportRun(channels, tables, {}, summary);
}

void ImportRun(ChannelTable& channels, ImportTables& tables, const ImportOptions& options,
               ImportSummary& summary) {
  Dos& dos = channels.dos();
  dos.GuardTemporaryFile({.stopped = kStoppedBeforeTheNewBook});
  RunFiles files;
  CopyBookIntoWorkingFile(channels, tables, files, summary);
  AppendTheContacts(channels, tables, files, options.new_only, summary);
  summary.nothing_added = summary.entries == 0 && options.keep_files_when_nothing_added;
  if (!summary.nothing_added) {
    if (options.stop_before_write_back) return;
    WriteBack(channels, tables, files, options);
  }
  // What the import passed over is said once the run has succeeded: a run
  // that fails says only why. A list whose line ends were mixed may not have
  // imported what its user meant.
  NotePassedOver(dos, tables, summary.split_lines);
  NoteWholeExport(dos, tables, summary.split_lines);
  NoteEncodings(channels, tables, options, summary);
  if (!summary.line_feed_ends) NoteMixedLineEnds(dos, tables, summary.split_lines);
  // Most books hold none of the contacts: nothing to compare then.
  if (summary.book.empty() && !options.new_only) return;
  const ContactsAgainstBook compared = CompareWithBook(
      summary.book, SplitParts(tables, summary.split_lines), /*repeats=*/options.new_only);
  if (options.new_only) {
    NoteLeftOut(dos, compared);
  } else {
    NoteAlreadyInTheBook(dos, compared, summary.entries);
  }
}

}  // namespace trovelin
