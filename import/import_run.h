// ImportRun: the three passes over the three files of the current directory.
//
// 1. Copy: "addrbook.nv" (number 1, input) is copied line by line into
//    "tmpaddr.txt" (number 2, output).
// 2. Import: every line of "address.csv" (number 3, input) is loaded, split,
//    and one entry block per contact is appended to "tmpaddr.txt" (number 4,
//    append).
// 3. Write-back: "tmpaddr.txt" (number 6, input) is copied line by line over
//    "addrbook.nv" (number 5, output).
//
// Each file is closed right after its last line operation; at most two are
// open at a time. The run handles no failure itself: the first RunError of
// an operation that it calls ends the run, naming that call's CallSite.
#ifndef TROVELIN_IMPORT_IMPORT_RUN_H_
#define TROVELIN_IMPORT_IMPORT_RUN_H_

#include <cstddef>
#include <string>
#include <vector>

#include <string>
#include <string_view>

#include "import/book_contacts.h"
#include "import/book_opens.h"
#include "import/import_tables.h"
#include "linefile/backup_name.h"
#include "linefile/channel_table.h"

namespace trovelin {

inline constexpr char kAddressBookName[] = "addrbook.nv";
inline constexpr char kWorkingFileName[] = "tmpaddr.txt";
inline constexpr char kContactListName[] = "address.csv";

// The note of a list read with LF as the line end (the book's:
// import/book_opens.h).
inline constexpr char kLineFeedEndsNote[] =
    "address.csv: LF line ends (a Unix text file); read with LF as the line end";

// What a run may do beyond the three passes.
struct ImportOptions {
  // The contacts that the book already holds (as its copy in pass 1 finds
  // them, BookContactsWatch), and those that the list holds twice after
  // their first line, are not appended. Otherwise the run says after it
  // went through how many of the imported contacts the book held already.
  bool new_only = false;
  // The book replaced is kept as "addrbook.nv~" (linefile/file_backup.h):
  // made before the new book takes its place; a failure to make it, 75 at
  // the commit (0170), the book as it was.
  bool keep_backup = false;
  BackupNaming backup_naming{};  // the name of that backup
  // When the list adds no entry (it is empty, its contacts have no e-mail
  // part, or new_only leaves them all out), the write-back is left out: the
  // book is not replaced and no backup is made. The notes of a run that
  // went through are said all the same.
  bool keep_files_when_nothing_added = false;
  // A look ahead of a run: the run ends after its entries, before the
  // write-back, when it has entries to write back.
  bool stop_before_write_back = false;
  // Names the encoding of a text: "" when it holds only ASCII, "UTF-8", or
  // a code page's name. Given, a run that went through says when the names
  // of the list and of the book are one in UTF-8 and the other not (the
  // entries it appended would not read as the book's own).
  std::string (*name_encoding)(std::string_view text) = nullptr;
};

// What a run came to know, as far as it got.
struct ImportSummary {
  BookContacts book;             // the contacts of the book, once copied
  std::size_t book_entries = 0;  // the entries the book held (BookContactsWatch::Entries)
  // The notes said of the files as a whole, as they were said: the book's
  // LF line ends, the list's bytes after an end-of-file mark, its LF line
  // ends, the list and the book in different encodings.
  std::vector<std::string> file_notes;
  // The indices of `file_notes` that mean wrong entries (list_findings.h):
  // the list in another encoding than the book.
  std::vector<std::size_t> wrong_file_notes;
  bool line_feed_ends = false;  // the list was read with LF as the line end
  std::size_t split_lines = 0;  // the number of lines split
  std::size_t entries = 0;      // the entries appended
  std::vector<bool> left_out;   // by slot: not appended for new_only
  // No entry was appended, and keep_files_when_nothing_added left the
  // write-back out.
  bool nothing_added = false;
};

// What a request to end the process says while a run works, before its new
// book is in place (Dos::GuardTemporaryFile). A run frame says it from its
// start; ImportRun says it too.
inline constexpr std::string_view kStoppedBeforeTheNewBook =
    "the run stopped before the new address book was in place; addrbook.nv is as it was";

// Runs the three passes, keeping in `summary` what it came to know, also
// when it fails. REQUIRES: `tables` all empty, no channel open.
void ImportRun(ChannelTable& channels, ImportTables& tables, const ImportOptions& options,
               ImportSummary& summary);
// The three passes alone.
void ImportRun(ChannelTable& channels, ImportTables& tables);

}  // namespace trovelin

#endif  // TROVELIN_IMPORT_IMPORT_RUN_H_
