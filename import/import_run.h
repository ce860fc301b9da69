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

#include "import/import_tables.h"
#include "linefile/channel_table.h"

namespace trovelin {

inline constexpr char kAddressBookName[] = "addrbook.nv";
inline constexpr char kWorkingFileName[] = "tmpaddr.txt";
inline constexpr char kContactListName[] = "address.csv";

// Runs the three passes. REQUIRES: `tables` all empty, no channel open.
// What the command line asks of a run beyond the plain import.
struct ImportOptions {
  // The book replaced is kept as "addrbook.nv~" (linefile/book_backup.h):
  // made before the new book takes its place; a failure to make it, 75 at
  // the commit (0170), the book as it was.
  bool keep_backup = false;
};

void ImportRun(ChannelTable& channels, ImportTables& tables, const ImportOptions& options = {});

}  // namespace trovelin

#endif  // TROVELIN_IMPORT_IMPORT_RUN_H_
