#include "linefile/file_backup.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "errors/run_error.h"
#include "errors/run_error_messages.h"
#include "linefile/backup_name.h"
#include "linefile/replaced_file.h"

namespace trovelin {
namespace {

// The failure of a step: 75 with the line, once what it made is removed
// (the backup's ReplacedFile goes as the error leaves).
[[noreturn]] void RaiseBackupFailure(Dos& dos, const std::string& backup_shown,
                                     const std::string& noun) {
  std::string reason = dos.FailureReason();
  if (reason.empty()) reason = std::string(RunErrorMessage(error::kPathFileAccessError));
  RaiseRunError(error::kPathFileAccessError, backup_shown + ": cannot keep the old " + noun +
                                                 " as its backup (" + reason + "); the " + noun +
                                                 " and its backup are as they were");
}

// The reason of a backup refused because the file is not the one read.
std::string NotTheFileRead(const std::string& noun) {
  return "the " + noun + " is no longer the file the run read";
}

// Whether `facts` are those of the file that the run read, its bytes
// unchanged (its names may have changed: the backup's own name changes the
// time of its last change): nothing else may become its backup (`read`
// empty: the run knows nothing to tell it by).
bool IsTheFileRead(const std::optional<FileFacts>& facts, const std::optional<FileFacts>& read) {
  if (!read) return true;
  return facts && facts->kind == FileKind::kRegular && facts->IsSameFile(*read) &&
         facts->size == read->size && facts->modified == read->modified;
}

// Step 1 where no second name can be made: the bytes of `target` into the
// file open on `out`, read through an open of `target` that follows no
// link and is the file read (`known`) before a byte is copied. False when a
// step failed (the reason is the platform's, or NotTheFileRead). A device
// failure raises out of the call that meets it: the handle of the file
// read is closed before it goes on.
bool CopyInto(ChannelTable& table, const std::string& target, DosHandle out,
              const std::optional<FileFacts>& known, const std::string& noun) {
  Dos& dos = table.dos();
  const DosResult opened = dos.OpenWithoutLinks(target, DosAccess::kRead);
  if (opened.failed) return false;
  const DosHandle in = opened.value;
  if (!IsTheFileRead(dos.HandleFacts(in), known)) {
    dos.Close(in);
    dos.RestoreFailureReason(NotTheFileRead(noun));
    return false;
  }
  bool open = true;
  bool copied = true;
  try {
    constexpr std::uint16_t kBlockBytes = 512;
    std::array<std::uint8_t, kBlockBytes> block{};
    while (copied) {
      const DosResult read = dos.Read(in, block);
      if (read.failed) copied = false;
      if (!copied || read.value == 0) break;
      const std::uint16_t count = read.value > kBlockBytes ? kBlockBytes : read.value;
      const DosResult written = dos.Write(out, std::span<const std::uint8_t>(block.data(), count));
      copied = !written.failed && written.value == count;
    }
    // The file was only read: its close changes nothing of the copy.
    dos.Close(in);
    open = false;
  } catch (const RunError&) {
    // Closed again when its own close met the failure, as a channel's is.
    if (open) table.CloseQuietly(in);
    throw;
  }
  return copied;
}

std::string NameOf(std::string_view path) { return std::string(path.substr(NameStart(path))); }

}  // namespace

std::string BackupName(std::string_view target) { return std::string(target) + "~"; }

void KeepBackup(ChannelTable& table, const FileChannel& channel) {
  Dos& dos = table.dos();
  const ReplacedFile& replaced = *channel.replacement;
  const std::string& target = replaced.target();
  const std::string& noun = replaced.plan().words.noun;
  ChosenBackup chosen = ChooseBackupName(table, target, channel.backup_naming, noun);
  const std::string& backup = chosen.name();
  // A new numbered name made as a second name of the file is the backup,
  // once it shows that it names the file that the run read (a link put in
  // the file's place since the run last looked must not become it).
  if (chosen.made()) {
    if (IsTheFileRead(dos.PathFacts(backup, false), channel.facts_when_opened)) return;
    table.DeleteQuietly(backup);
    dos.RestoreFailureReason(NotTheFileRead(noun));
    RaiseBackupFailure(dos, NameOf(backup), noun);
  }
  // A run killed between its backup and its rename left the file itself
  // as the backup already (a rename between two names of one file would do
  // nothing and leave the temporary name).
  const std::optional<FileFacts> file = dos.PathFacts(target, true);
  const std::optional<FileFacts> kept = dos.PathFacts(backup, false);
  if (file && kept && kept->volume == file->volume && kept->serial == file->serial) return;

  ReplacedFilePlan plan;
  plan.target = backup;
  plan.link_to = target;
  plan.rights_of = target;
  plan.words.shown = NameOf(backup);
  plan.words.noun = "backup";
  plan.words.not_done = "the " + noun + " and its backup are as they were";
  plan.words.stopped = replaced.plan().words.stopped;
  plan.extended_error = table.version().HasExtendedError();
  // The folder is the replaced file's, locked and flushed with it; a
  // leftover of a run killed here is removed without a word.
  plan.flush_folder = false;
  plan.leftover_noted = false;
  plan.lock_unavailable_noted = false;
  plan.note = [&table](const std::string& line) { table.WriteNoteOnce(line); };
  plan.quietly = [&table](const std::function<void()>& call) { table.Quietly(call); };
  ReplacedFile staged(dos, std::move(plan));
  ReplacedFileOutcome failure = staged.Begin();
  // The name may lead to another file since the run last looked (a link
  // put in the file's place): the second name must be the file read.
  if (!failure && staged.made_by_link() &&
      !IsTheFileRead(dos.PathFacts(staged.temporary(), false), channel.facts_when_opened)) {
    dos.RestoreFailureReason(NotTheFileRead(noun));
    RaiseBackupFailure(dos, NameOf(backup), noun);
  }
  if (!failure && !staged.made_by_link() &&
      !CopyInto(table, target, staged.handle(), channel.facts_when_opened, noun)) {
    RaiseBackupFailure(dos, NameOf(backup), noun);
  }
  if (!failure) failure = staged.Commit();
  if (failure) RaiseBackupFailure(dos, NameOf(backup), noun);
  chosen.Keep();
}

}  // namespace trovelin
