#include "linefile/file_replacement.h"

#include <string>

#include "errors/diagnostic.h"
#include "errors/run_error.h"
#include "errors/run_error_messages.h"
#include "linefile/book_backup.h"
#include "linefile/channel_io.h"
#include "linefile/dos_refusal.h"
#include "linefile/file_name.h"

namespace trovelin {
namespace {

constexpr std::string_view kTemporaryPrefix = ".";
constexpr std::string_view kTemporarySuffix = ".trovelin-new";

// A failure of the commit is a failure to write: a full disk is 61, any
// other refusal follows the DOS failure rule. The channel is released, and
// its temporary file removed, before the error is raised.
[[noreturn]] void RaiseCommitFailure(ChannelTable& table, FileChannel& channel,
                                     HandleAfterFailure handle, std::string diagnostic = {}) {
  if (table.version().HasExtendedError() &&
      table.dos().ExtendedError() == dos_error::kHandleDiskFull) {
    table.ReleaseAfterFailure({.channel = &channel, .handle = handle});
    RaiseRunError(error::kDiskFull);
  }
  RaiseDosFailure(table, handle, std::move(diagnostic));
}

// Where the last name of a path begins.
std::size_t NameStart(std::string_view path) {
  const std::size_t separator = path.find_last_of("\\/");
  if (separator != std::string_view::npos) return separator + 1;
  return path.size() >= 2 && path[1] == ':' ? 2 : 0;
}

// How a path is named on standard error: a file of the current folder by
// its own name, any other by its whole path.
std::string Shown(std::string_view path, bool in_current_folder) {
  return std::string(in_current_folder ? path.substr(NameStart(path)) : path);
}

// The file by the name the run opened it under.
std::string OpenedName(const FileChannel& channel) {
  return std::string(channel.resolved_path.substr(NameStart(channel.resolved_path)));
}

// The platform's reason for the last failure, or the message of `number`
// where it gives none.
std::string ReasonOr(Dos& dos, ErrorNumber number) {
  std::string reason = dos.FailureReason();
  return reason.empty() ? std::string(RunErrorMessage(number)) : reason;
}

// A refusal of DOS code 5 that is a plain refusal (no sharing or lock
// violation behind it): for the folder's flush, a folder the run may not
// open.
bool FolderMayNotBeOpened(ChannelTable& table, DosResult refused) {
  return refused.value == dos_error::kAccessDenied &&
         (!table.version().HasExtendedError() ||
          table.dos().ExtendedError() == dos_error::kAccessDenied);
}

// Releases the channel (its own handle is closed already) and raises.
[[noreturn]] void RaiseBeforeCreate(ChannelTable& table, FileChannel& channel, ErrorNumber number,
                                    std::string diagnostic) {
  table.ReleaseAfterFailure({.channel = &channel, .handle = HandleAfterFailure::kClosedByTheCall});
  RaiseRunError(number, std::move(diagnostic));
}

// Removes a leftover of the fixed name for BeginReplacement, or raises 75
// with ClearLeftover's line. True when it removed one.
bool RemoveLeftover(ChannelTable& table, FileChannel& channel, const std::string& temporary,
                    const std::string& shown, FolderLock::State lock) {
  bool removed = false;
  if (std::optional<std::string> refusal =
          ClearLeftover(table.dos(), temporary, shown, lock, removed)) {
    RaiseBeforeCreate(table, channel, error::kPathFileAccessError, std::move(*refusal));
  }
  return removed;
}

// The folder that the new file is made in, as a person knows it: the
// current folder, or the folder of the real file that a link leads to.
std::string FolderShown(Dos& dos, std::string_view target, bool in_current_folder) {
  if (in_current_folder) {
    const std::string folder = CurrentFolderShown(dos);
    return folder.empty() ? std::string("the current folder") : folder;
  }
  const std::size_t start = NameStart(target);
  return std::string(target.substr(0, start > 1 ? start - 1 : start));
}

// The temporary file of the new `what` could not be made (DOS code
// `code`): the channel is released (the handle of the file itself is already closed) and the error
// of the code raised.
[[noreturn]] void RaiseCreateFailure(ChannelTable& table, FileChannel& channel, std::uint16_t code,
                                     const std::string& target, const std::string& shown,
                                     bool in_current_folder, std::string_view what) {
  Dos& dos = table.dos();
  const auto mode = static_cast<ChannelMode>(channel.mode);
  channel.replacement.reset();
  const RefusalFacts facts{.no_room = NoRoomForEntry(dos, table.version(), code)};
  const ErrorNumber number = DosRefusalNumber(RefusedCall::kCreateReplacement, mode, code, facts);
  const std::string reason = dos.FailureReason();
  table.ReleaseAfterFailure({.channel = &channel, .handle = HandleAfterFailure::kClosedByTheCall});
  if (code == dos_error::kAccessDenied) {
    // The file itself may be written (it was opened for it): the folder
    // refuses the new file, or has no room for its name.
    RaiseRunError(number, Shown(target, in_current_folder) + ": cannot make the new " +
                              std::string(what) + " " + shown + " in " +
                              FolderShown(dos, target, in_current_folder) + ": " +
                              (reason.empty() ? std::string(RunErrorMessage(number)) : reason));
  }
  if (code == dos_error::kFileExists) {
    RaiseRunError(number, shown + ": made by another run; not replaced");
  }
  RaiseRunError(number);
}

}  // namespace

std::string FolderLockRefusal(std::string_view shown, const FolderLock& lock) {
  std::string line(shown);
  switch (lock.state) {
    case FolderLock::State::kHeld:
      return line + ": another run is working in its folder; wait for it to end, then run again";
    case FolderLock::State::kRefused: return line + ": cannot lock its folder: " + lock.reason;
    case FolderLock::State::kUnavailable:
      return line + ": cannot lock its folder (" + lock.reason + "); going on without the lock";
    case FolderLock::State::kLocked: break;
  }
  return line;
}

std::optional<std::string> ClearLeftover(Dos& dos, const std::string& temporary,
                                         const std::string& shown, FolderLock::State lock,
                                         bool& removed) {
  removed = false;
  const std::optional<FileFacts> leftover = dos.PathFacts(temporary, false);
  if (!leftover) return std::nullopt;
  if (leftover->kind != FileKind::kRegular) {
    return shown + ": in the way and not a file of this program's; remove it";
  }
  if (lock != FolderLock::State::kLocked) {
    return shown +
           ": in the way, and without the folder's lock it may be another run's; remove it if "
           "no run is working";
  }
  if (dos.Delete(temporary).failed) {
    return shown + ": left by an interrupted run and cannot be removed";
  }
  WriteDiagnostic(dos, shown + ": removed, left by an interrupted run");
  removed = true;
  return std::nullopt;
}

std::string ChangedDuringTheRun(std::string_view shown) {
  return std::string(shown) + " was changed by another program during the run; run again";
}

std::string ReplacementName(std::string_view target) {
  const std::size_t start = NameStart(target);
  std::string name(target.substr(0, start));
  name += kTemporaryPrefix;
  name += target.substr(start);
  name += kTemporarySuffix;
  return name;
}

namespace {

// Steps 3 of both ways of writing a file of its own: locks the folder of
// `replacement.target` and creates `replacement.temporary` (no more open
// than the file `model` names, when one is given; else private), removing
// an interrupted run's leftover first. True when it removed one. On success
// the channel's handle is the temporary file's and `replacement` is the
// channel's.
bool CreateTemporary(ChannelTable& table, FileChannel& channel, Replacement replacement,
                     bool in_current_folder, std::string_view model = {}) {
  Dos& dos = table.dos();
  const std::string shown = Shown(replacement.temporary, in_current_folder);
  const FolderLock lock = dos.LockFolder(replacement.target);
  if (lock.state == FolderLock::State::kHeld || lock.state == FolderLock::State::kRefused) {
    RaiseBeforeCreate(table, channel, error::kPermissionDenied,
                      FolderLockRefusal(Shown(replacement.target, in_current_folder), lock));
  }
  if (lock.state == FolderLock::State::kUnavailable && !in_current_folder) {
    table.WriteNoteOnce(FolderLockRefusal(Shown(replacement.target, false), lock));
  }
  // The temporary name is taken only by a file of its own: a leftover
  // there is looked at when the create finds it. The new file's name is
  // guarded against a request to end the process, under the folder's lock
  // from before its create, so that no request finds the file made and
  // unguarded (a leftover there is the run's to remove anyway); a name that
  // the run does not get is not. The new working file (a `model` given) is
  // not guarded: it is renamed into place at once, and the rename of a
  // guarded file is the moment after which requests are held to the end of
  // the run; one that comes before that rename leaves it as a leftover that
  // the next run removes.
  const bool guarded = model.empty();
  const bool guard_first = guarded && lock.state == FolderLock::State::kLocked;
  auto create = [&] {
    if (guard_first) dos.GuardTemporaryFile(replacement.temporary);
    const DosResult made = model.empty() ? dos.CreatePrivate(replacement.temporary)
                                         : dos.CreateNewLike(replacement.temporary, model);
    if (made.failed && guard_first) dos.GuardTemporaryFile({});
    if (!made.failed && guarded && !guard_first) dos.GuardTemporaryFile(replacement.temporary);
    return made;
  };
  DosResult created = create();
  bool removed = false;
  if (created.failed && created.value == dos_error::kFileExists) {
    removed = RemoveLeftover(table, channel, replacement.temporary, shown, lock.state);
    created = create();
  }
  if (created.failed) {
    RaiseCreateFailure(table, channel, created.value, replacement.target, shown, in_current_folder,
                       model.empty() ? "book" : "working file");
  }
  channel.handle = created.value;
  channel.replacement = std::move(replacement);
  return removed;
}

// The file replaced is the one the run opened, as it opened it: what
// another program has made of it since is left as that program left it.
// (Between this look and the rename no program can be kept out; the
// window is a few system calls wide.) Raises 75 with its line, the channel
// released and its temporary file removed.
void RefuseIfChangedSinceOpened(ChannelTable& table, FileChannel& channel) {
  if (!channel.facts_when_opened) return;
  Dos& dos = table.dos();
  const std::optional<FileFacts> now = dos.PathFacts(channel.replacement->target, false);
  if (now && now->IsUnchangedSince(*channel.facts_when_opened)) return;
  const std::string line =
      now ? ChangedDuringTheRun(OpenedName(channel))
          : OpenedName(channel) +
                ": not replaced: it could not be looked at to see that no other program "
                "changed it: " +
                ReasonOr(dos, error::kPathFileAccessError);
  table.ReleaseAfterFailure({.channel = &channel, .handle = HandleAfterFailure::kClosedByTheCall});
  RaiseRunError(error::kPathFileAccessError, line);
}

}  // namespace

void BeginReplacement(ChannelTable& table, FileChannel& channel) {
  Dos& dos = table.dos();
  Replacement replacement;
  replacement.target =
      channel.final_path.empty() ? dos.FinalPath(channel.resolved_path) : channel.final_path;
  replacement.temporary = ReplacementName(replacement.target);
  // Through a link, the real file may lie in another folder, which must be
  // this run's alone too before anything is made or removed there.
  const bool in_current_folder = replacement.target == channel.resolved_path;
  const bool removed = CreateTemporary(table, channel, std::move(replacement), in_current_folder);
  // The file's names are counted after any leftover that was one of them
  // has been removed; otherwise as the opening found them.
  Replacement& made = *channel.replacement;
  made.target_names = channel.names_when_opened;
  if (removed || made.target_names == 0) {
    const std::optional<FileFacts> target = dos.PathFacts(made.target, true);
    made.target_names = target ? target->links : 1;
    // A leftover that was another name of the file changed the file's
    // change time when it was removed: that change is this run's own.
    const std::optional<FileFacts>& opened = channel.facts_when_opened;
    if (removed && target && opened && target->IsSameFile(*opened) &&
        target->size == opened->size && target->modified == opened->modified) {
      channel.facts_when_opened->changed = target->changed;
    }
  }
}

std::optional<FileFacts> BeginFreshFile(ChannelTable& table, FileChannel& channel,
                                        std::string_view model) {
  Dos& dos = table.dos();
  Replacement fresh;
  fresh.target = channel.resolved_path;
  fresh.temporary = ReplacementName(fresh.target);
  CreateTemporary(table, channel, std::move(fresh), /*in_current_folder=*/true, model);
  // From here a failure releases the channel as the one being closed, which
  // discards the new file.
  const ChannelTable::ClosingNote note(table, channel);
  Replacement& made = *channel.replacement;
  if (dos.NarrowAccessRights(channel.handle, model).failed) {
    RaiseCommitFailure(table, channel, HandleAfterFailure::kStillOpen,
                       std::string(channel.resolved_path.substr(NameStart(channel.resolved_path))) +
                           ": cannot give the new working file the rights of " +
                           std::string(model.substr(NameStart(model))) + " (" +
                           ReasonOr(dos, error::kPathFileAccessError) + ")");
  }
  // Asked while the file has the name it was made under: a handle's
  // identity may read otherwise once the file is renamed (Wine gives it no
  // volume then).
  std::optional<FileFacts> facts = dos.HandleFacts(channel.handle);
  if (dos.Replace(made.temporary, made.target).failed) {
    RaiseCommitFailure(table, channel, HandleAfterFailure::kStillOpen);
  }
  // The new file has the name now; the old one, and every descriptor that
  // anyone holds on it, keeps what it had.
  channel.replacement.reset();
  table.ForgetOpenedFile(channel.resolved_path);
  return facts;
}

void CommitReplacement(ChannelTable& table, FileChannel& channel) {
  Dos& dos = table.dos();
  Replacement& replacement = *channel.replacement;
  FlushBuffer(table, channel);
  if (dos.Commit(channel.handle).failed) {
    RaiseCommitFailure(table, channel, HandleAfterFailure::kStillOpen);
  }
  if (dos.CopyAccessRights(replacement.target, channel.handle).failed) {
    RaiseCommitFailure(table, channel, HandleAfterFailure::kStillOpen,
                       OpenedName(channel) +
                           ": cannot give the new book the rights of the old one (" +
                           ReasonOr(dos, error::kPathFileAccessError) + "); the book is unchanged");
  }
  replacement.handle = Replacement::Handle::kClosing;
  const bool refused = dos.Close(channel.handle).failed;
  replacement.handle = Replacement::Handle::kClosed;
  if (refused) RaiseCommitFailure(table, channel, HandleAfterFailure::kClosedByTheCall);
  RefuseIfChangedSinceOpened(table, channel);
  if (replacement.keep_backup) KeepBackup(table, channel);
  if (dos.Replace(replacement.temporary, replacement.target).failed) {
    RaiseCommitFailure(table, channel, HandleAfterFailure::kClosedByTheCall);
  }
  replacement.renamed = true;
  table.ForgetOpenedFile(channel.resolved_path);
  const DosResult flushed = dos.CommitDirectory(replacement.target);
  if (flushed.failed) {
    // The new file is complete and in place. A folder that this run may not
    // open (only write and search) cannot be flushed: the rename reaches
    // the disk as the system writes it back. Failing the run now would
    // have the user import the same list again.
    if (!FolderMayNotBeOpened(table, flushed)) {
      RaiseCommitFailure(table, channel, HandleAfterFailure::kClosedByTheCall);
    }
    WriteDiagnostic(dos, OpenedName(channel) +
                             ": the new book is in place, but its folder could not be flushed to "
                             "the disk (" +
                             ReasonOr(dos, error::kPathFileAccessError) + ")");
  }
  if (replacement.target_names > 1) {
    const std::uint32_t others = replacement.target_names - 1;
    WriteDiagnostic(dos, OpenedName(channel) + ": had " + std::to_string(others) +
                             (others == 1 ? " other name (a hard link), which keeps"
                                          : " other names (hard links), which keep") +
                             " the old book");
  }
}

void DiscardReplacement(ChannelTable& table, FileChannel& channel) {
  if (!channel.replacement) return;
  Replacement& replacement = *channel.replacement;
  if (replacement.handle != Replacement::Handle::kClosed) {
    replacement.handle = Replacement::Handle::kClosed;
    table.CloseQuietly(channel.handle);
  }
  if (!replacement.renamed) {
    replacement.renamed = true;  // nothing is left to remove after this
    table.DeleteQuietly(replacement.temporary);
  }
}

}  // namespace trovelin
