// Keeping the file that a replacement replaces as its backup beside it,
// named as linefile/backup_name.h chooses ("NAME~", "NAME.~3~"): the way the
// write-back keeps the file it replaces when the run is asked for a backup. The backup is itself
// a replaced file (linefile/replaced_file.h), put in place over any older
// backup in one step.
//
// Calling sequence (CommitReplacement, once the new file is complete and
// closed, before its rename):
// 0. A backup that is the real file already (a run killed between its
//    backup and its rename, or a new numbered name made as a second name
//    of it) is kept: nothing more is done.
// 1. ReplacedFile::Begin makes the backup's temporary name a second name of
//    the real file (Dos::Link), a leftover of that name removed first: the
//    folder is this run's; it must name the file that the run read (the
//    same file, its length and the time of its last write unchanged). Where
//    the file system makes no second names (DOS code 1), a private file is
//    made there instead and filled with the bytes of an open of the real
//    file that follows no link and is the file read before a byte is
//    copied.
// 2. ReplacedFile::Commit: a copy is written through to stable storage,
//    given the file's rights and closed; then the temporary name is renamed
//    over "NAME~" in one step, so that an existing backup is replaced only
//    by a complete one. Until then a request to end the process removes
//    the temporary name too.
//
// Error handling: any failure removes what step 1 made and raises 75 "Path/
// File access error" with a line that names the backup and the platform's
// reason, in the words of the file replaced (its noun); the real file, an
// existing backup and the replacement's temporary file are as they were
// (the caller's failure path removes the temporary file).
#ifndef TROVELIN_LINEFILE_FILE_BACKUP_H_
#define TROVELIN_LINEFILE_FILE_BACKUP_H_

#include <string>
#include <string_view>

#include "linefile/channel_table.h"

namespace trovelin {

// The backup of the file `target` (a resolved path): `target` + "~".
std::string BackupName(std::string_view target);

// Steps 0 to 2 for the replacement of `channel`.
void KeepBackup(ChannelTable& table, const FileChannel& channel);

}  // namespace trovelin

#endif  // TROVELIN_LINEFILE_FILE_BACKUP_H_
