// Replacing a file in one step, so that it is never left half-written: the
// way an output channel opened with ReplaceOnClose writes its file. The
// steps themselves are ReplacedFile's (linefile/replaced_file.h); this file
// gives them the channel's words and turns their failures into run errors.
//
// Calling sequence:
// 1. OpenChannel opens the file for writing as it opens any output file, so
//    that a file that may not be written is refused as before (75 for a
//    read-only file), and closes that handle again. A character device is
//    written directly, as any output channel writes it.
// 2. BeginReplacement follows the file's symbolic links (Dos::FinalPath):
//    the real file is the one replaced, and a link stays a link.
// 3. It locks the real file's folder (Dos::LockFolder: the run's own folder
//    is locked already; through a link it may be another one, which the
//    opening of the file for reading locked already): held by another run,
//    or refused, 70. A leftover of the one temporary name beside the real
//    file (TemporaryName) that is a plain file is an interrupted run's and
//    is removed (with a line on standard error), but only under the lock;
//    any other leftover, one found without the lock, or a failed removal:
//    75. Then it creates the temporary file (never over an existing file),
//    and the channel writes into it. From before its create until its
//    rename, the temporary file is the one that a request to end the
//    process removes (Dos::GuardTemporaryFile).
// 4. CommitReplacement, at the CloseChannel of the channel: the buffer is
//    flushed, the temporary file is written through to stable storage,
//    given the access rights of the real file (owner, group, bits, ACL and
//    extended attributes: one that cannot be given, 75), closed, the real
//    file kept as its backup when the channel keeps one
//    (linefile/file_backup.h), and renamed over the real file; then the directory is written
//    through (a folder that the run may not open, DOS code 5, cannot be: the run goes on, the new
//    file in place, and says so on standard error). A real file that had other names (hard links,
//    counted once any leftover is removed) is said on standard error: they keep the old text. The
//    line of a right that cannot be given has the platform's reason, which names the right.
// 5. DiscardReplacement: any failure before the rename, and any close other
//    than CloseChannel (CloseAllChannels at the end of a failed run), closes
//    the temporary file and removes it; the real file keeps its bytes.
//    Removing twice is harmless.
//
// Error handling: a failure of the commit raises as a write failure does:
// 61 when the disk is full, a device failure through the device-failure
// handler (write fault 25, write-protected 70), otherwise the DOS failure
// rule (70, 75). The temporary file is gone before the error reaches the
// run frame, or, after a device failure that releases nothing, when EndRun
// discards the channel.
#ifndef TROVELIN_LINEFILE_FILE_REPLACEMENT_H_
#define TROVELIN_LINEFILE_FILE_REPLACEMENT_H_

#include <optional>
#include <string>
#include <string_view>

#include "linefile/channel_table.h"
#include "linefile/replaced_file.h"

namespace trovelin {

// The line on standard error for a file, shown as `shown`, that another
// program changed or replaced while the run worked on it.
std::string ChangedDuringTheRun(std::string_view shown);

// Steps 2 and 3 for `channel`, whose file has just been checked for writing
// and whose handle is closed. On success the channel writes into the
// temporary file. Raises 70 for a folder locked by another run, 75 for a
// leftover that stays, or 53, 67, 75 or 76 as a refused create does, after
// the channel has been released.
void BeginReplacement(ChannelTable& table, FileChannel& channel, const NewFileWords& words);

// A file written as a new file of its own, for `channel`, an
// output channel whose file has just been opened and checked and whose
// handle is closed: a file made under the temporary name as in step 3, no
// more open than the file `model` (Dos::CreateNewLike, then
// Dos::NarrowAccessRights: its owner, group and ACL where the run may give
// them), renamed over the channel's file before its first byte, so that
// the old file, and any handle that anyone holds on it, never receives a
// byte. On success the channel writes into the new file, which has the
// channel's name, and keeps no replacement; the answer is the new file's
// facts (Dos::HandleFacts, asked before the rename). Raises as step 3 does,
// 75 with a line for rights that cannot be narrowed, or by the DOS failure
// rule for a refused rename, the new file removed and the channel
// released; the old file is unchanged.
std::optional<FileFacts> BeginFreshFile(ChannelTable& table, FileChannel& channel,
                                        std::string_view model, const NewFileWords& words);

// Step 4. REQUIRES: `channel` is the channel being closed.
void CommitReplacement(ChannelTable& table, FileChannel& channel);

// Step 5: closes the temporary file if it is open and removes it. Reports
// nothing: the run has already failed, and device failures met on the way
// are not raised.
void DiscardReplacement(ChannelTable& table, FileChannel& channel);

}  // namespace trovelin

#endif  // TROVELIN_LINEFILE_FILE_REPLACEMENT_H_
