#include "linefile/file_replacement.h"

#include <memory>
#include <string>

#include "errors/diagnostic.h"
#include "errors/run_error.h"
#include "errors/run_error_messages.h"
#include "linefile/channel_io.h"
#include "linefile/dos_refusal.h"
#include "linefile/file_backup.h"
#include "linefile/file_name.h"

namespace trovelin {
namespace {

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

// Releases the channel (its own handle is closed already) and raises.
[[noreturn]] void RaiseBeforeCreate(ChannelTable& table, FileChannel& channel, ErrorNumber number,
                                    std::string diagnostic) {
  table.ReleaseAfterFailure({.channel = &channel, .handle = HandleAfterFailure::kClosedByTheCall});
  RaiseRunError(number, std::move(diagnostic));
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

// The plan of the file that `channel` writes as a new one in place of
// `target`.
ReplacedFilePlan PlanFor(ChannelTable& table, const FileChannel& channel, std::string target,
                         bool in_current_folder, const NewFileWords& words) {
  ReplacedFilePlan plan;
  plan.words.shown = OpenedName(channel);
  plan.words.target_shown = Shown(target, in_current_folder);
  plan.words.noun = std::string(words.noun);
  plan.words.not_done = "not replaced";
  plan.words.stopped = std::string(words.stopped);
  plan.target = std::move(target);
  plan.extended_error = table.version().HasExtendedError();
  // The run's own folder said its lock at the start of the run; a folder
  // that a link leads to, when the file was opened.
  plan.lock_unavailable_noted = !in_current_folder;
  plan.note = [&table](const std::string& line) { table.WriteNoteOnce(line); };
  plan.quietly = [&table](const std::function<void()>& call) { table.Quietly(call); };
  return plan;
}

// Step 3 of both ways of writing a file of its own: raises what a failure of
// ReplacedFile::Begin calls for, after the channel has been released.
[[noreturn]] void RaiseBeginFailure(ChannelTable& table, FileChannel& channel,
                                    const ReplacedFile& file, ReplacedFileFailure failure,
                                    bool in_current_folder) {
  using Step = ReplacedFileFailure::Step;
  if (failure.step == Step::kLock) {
    RaiseBeforeCreate(table, channel, error::kPermissionDenied, std::move(failure.line));
  }
  if (failure.step == Step::kLeftover) {
    RaiseBeforeCreate(table, channel, error::kPathFileAccessError, std::move(failure.line));
  }
  // The temporary file could not be made.
  Dos& dos = table.dos();
  const auto mode = static_cast<ChannelMode>(channel.mode);
  const std::uint16_t code = failure.code;
  const RefusalFacts facts{.no_room = NoRoomForEntry(dos, table.version(), code)};
  const ErrorNumber number = DosRefusalNumber(RefusedCall::kCreateReplacement, mode, code, facts);
  const std::string reason = dos.FailureReason();
  table.ReleaseAfterFailure({.channel = &channel, .handle = HandleAfterFailure::kClosedByTheCall});
  if (code == dos_error::kAccessDenied) {
    // The file itself may be written (it was opened for it): the folder
    // refuses the new file, or has no room for its name.
    ReplacedFileWords words = file.plan().words;
    words.folder_shown = FolderShown(dos, file.target(), in_current_folder);
    RaiseRunError(number,
                  CannotMakeLine(words, file.temporary_shown(),
                                 reason.empty() ? std::string(RunErrorMessage(number)) : reason));
  }
  if (code == dos_error::kFileExists) RaiseRunError(number, std::move(failure.line));
  RaiseRunError(number);
}

// Begins `file` for `channel`: on success the channel writes into it.
void BeginFor(ChannelTable& table, FileChannel& channel, std::unique_ptr<ReplacedFile> file,
              bool in_current_folder) {
  if (ReplacedFileOutcome failure = file->Begin()) {
    RaiseBeginFailure(table, channel, *file, std::move(*failure), in_current_folder);
  }
  channel.handle = file->handle();
  channel.replacement = std::move(file);
}

// The file replaced is the one the run opened, as it opened it: what
// another program has made of it since is left as that program left it.
// (Between this look and the rename no program can be kept out; the
// window is a few system calls wide.) Raises 75 with its line, the channel
// released and its temporary file removed.
void RefuseIfChangedSinceOpened(ChannelTable& table, FileChannel& channel) {
  if (!channel.facts_when_opened) return;
  Dos& dos = table.dos();
  const std::optional<FileFacts> now = dos.PathFacts(channel.replacement->target(), false);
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

std::string ChangedDuringTheRun(std::string_view shown) {
  return std::string(shown) + " was changed by another program during the run; run again";
}

void BeginReplacement(ChannelTable& table, FileChannel& channel, const NewFileWords& words) {
  Dos& dos = table.dos();
  std::string target =
      channel.final_path.empty() ? dos.FinalPath(channel.resolved_path) : channel.final_path;
  // Through a link, the real file may lie in another folder, which must be
  // this run's alone too before anything is made or removed there.
  const bool in_current_folder = target == channel.resolved_path;
  ReplacedFilePlan plan = PlanFor(table, channel, std::move(target), in_current_folder, words);
  plan.rights_of = plan.target;
  auto file = std::make_unique<ReplacedFile>(dos, std::move(plan));
  BeginFor(table, channel, std::move(file), in_current_folder);
  // The file's names are counted after any leftover that was one of them
  // has been removed; otherwise as the opening found them.
  ReplacedFile& made = *channel.replacement;
  std::uint32_t names = channel.names_when_opened;
  if (made.leftover_removed() || names == 0) {
    const std::optional<FileFacts> target_now = dos.PathFacts(made.target(), true);
    names = target_now ? target_now->links : 1;
    // A leftover that was another name of the file changed the file's
    // change time when it was removed: that change is this run's own.
    const std::optional<FileFacts>& opened = channel.facts_when_opened;
    if (made.leftover_removed() && target_now && opened && target_now->IsSameFile(*opened) &&
        target_now->size == opened->size && target_now->modified == opened->modified) {
      channel.facts_when_opened->changed = target_now->changed;
    }
  }
  made.set_target_names(names);
}

std::optional<FileFacts> BeginFreshFile(ChannelTable& table, FileChannel& channel,
                                        std::string_view model, const NewFileWords& words) {
  Dos& dos = table.dos();
  ReplacedFilePlan plan =
      PlanFor(table, channel, channel.resolved_path, /*in_current_folder=*/true, words);
  plan.rights_model = std::string(model);
  // Not guarded: it is renamed into place at once, and the rename of a
  // guarded file is the moment after which requests are held to the end of
  // the run; one that comes before that rename leaves it as a leftover that
  // the next run removes.
  plan.guarded = false;
  BeginFor(table, channel, std::make_unique<ReplacedFile>(dos, std::move(plan)),
           /*in_current_folder=*/true);
  // From here a failure releases the channel as the one being closed, which
  // discards the new file.
  const ChannelTable::ClosingNote note(table, channel);
  if (dos.NarrowAccessRights(channel.handle, model).failed) {
    RaiseCommitFailure(table, channel, HandleAfterFailure::kStillOpen,
                       OpenedName(channel) + ": cannot give the new " + std::string(words.noun) +
                           " the rights of " + std::string(model.substr(NameStart(model))) + " (" +
                           ReasonOr(dos, error::kPathFileAccessError) + ")");
  }
  // Asked while the file has the name it was made under: a handle's
  // identity may read otherwise once the file is renamed (Wine gives it no
  // volume then).
  std::optional<FileFacts> facts = dos.HandleFacts(channel.handle);
  if (channel.replacement->PutInPlaceOpen()) {
    RaiseCommitFailure(table, channel, HandleAfterFailure::kStillOpen);
  }
  // The new file has the name now; the old one, and every descriptor that
  // anyone holds on it, keeps what it had.
  channel.replacement.reset();
  table.ForgetOpenedFile(channel.resolved_path);
  return facts;
}

void CommitReplacement(ChannelTable& table, FileChannel& channel) {
  using Step = ReplacedFileFailure::Step;
  FlushBuffer(table, channel);
  ReplacedFile& file = *channel.replacement;
  const ReplacedFileOutcome failure = file.Commit([&]() -> ReplacedFileOutcome {
    RefuseIfChangedSinceOpened(table, channel);
    if (channel.keep_backup) KeepBackup(table, channel);
    return std::nullopt;
  });
  if (file.in_place()) table.ForgetOpenedFile(channel.resolved_path);
  if (!failure) return;
  switch (failure->step) {
    case Step::kSync: RaiseCommitFailure(table, channel, HandleAfterFailure::kStillOpen);
    case Step::kRights:
      RaiseCommitFailure(table, channel, HandleAfterFailure::kStillOpen, failure->line);
    default: RaiseCommitFailure(table, channel, HandleAfterFailure::kClosedByTheCall);
  }
}

void DiscardReplacement(ChannelTable&, FileChannel& channel) {
  if (channel.replacement) channel.replacement->Discard();
}

}  // namespace trovelin
