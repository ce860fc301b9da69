// Keeping the file that a replacement replaces as its backup, "NAME~" beside
// it (the simple backup of `cp --backup`): the way the write-back keeps the
// old address book when the run is asked for a backup.
//
// Calling sequence (CommitReplacement, once the new file is complete and
// closed, before its rename):
// 0. A backup that is the real file already (a run killed between its
//    backup and its rename) is kept: nothing more is done.
// 1. A leftover of the backup's temporary name ("." + NAME + "~" +
//    ".trovelin-new", beside it) is removed: the folder is this run's.
// 2. The temporary name becomes a second name of the real file
//    (Dos::Link), and must name the book that the run read (the same file,
//    its length and the time of its last write unchanged). Where the file
//    system makes no second names (DOS code 1), a copy is written instead:
//    made under the temporary name, given the file's rights, filled with
//    the bytes of an open of the real file that follows no link and is the
//    book read before a byte is copied, flushed to stable storage and
//    closed.
// 3. The temporary name is renamed over "NAME~" in one step, so that an
//    existing backup is replaced only by a complete one.
//
// Error handling: any failure removes what step 2 made and raises 75 "Path/
// File access error" with a line that names the backup and the platform's
// reason; the real file, an existing backup and the replacement's
// temporary file are as they were (the caller's failure path removes the
// temporary file).
#ifndef TROVELIN_LINEFILE_BOOK_BACKUP_H_
#define TROVELIN_LINEFILE_BOOK_BACKUP_H_

#include <string>
#include <string_view>

#include "linefile/channel_table.h"

namespace trovelin {

// The backup of the file `target` (a resolved path): `target` + "~".
std::string BackupName(std::string_view target);

// Steps 1 to 3 for the replacement of `channel`.
void KeepBackup(ChannelTable& table, const FileChannel& channel);

}  // namespace trovelin

#endif  // TROVELIN_LINEFILE_BOOK_BACKUP_H_
