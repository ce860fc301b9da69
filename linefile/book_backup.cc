#include "linefile/book_backup.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "errors/run_error.h"
#include "errors/run_error_messages.h"
#include "linefile/file_replacement.h"

namespace trovelin {
namespace {

constexpr char kNotTheBookRead[] = "the book is no longer the file the run read";

std::string NameOf(std::string_view path) {
  const std::size_t separator = path.find_last_of("\\/");
  return std::string(separator == std::string_view::npos ? path : path.substr(separator + 1));
}

// The failure of a step: what it made is removed, then 75 with the line.
[[noreturn]] void RaiseBackupFailure(ChannelTable& table, const std::string& backup,
                                     const std::string& made) {
  Dos& dos = table.dos();
  std::string reason = dos.FailureReason();
  if (reason.empty()) reason = std::string(RunErrorMessage(error::kPathFileAccessError));
  if (!made.empty()) table.DeleteQuietly(made);
  RaiseRunError(error::kPathFileAccessError,
                NameOf(backup) + ": cannot keep the old book as its backup (" + reason +
                    "); the book and its backup are as they were");
}

// Whether `facts` are those of the book that the run read, its bytes
// unchanged (its names may have changed: the backup's own name changes the
// time of its last change): nothing else may become its backup (`read`
// empty: the run knows nothing to tell it by).
bool IsTheBookRead(const std::optional<FileFacts>& facts, const std::optional<FileFacts>& read) {
  if (!read) return true;
  return facts && facts->kind == FileKind::kRegular && facts->IsSameFile(*read) &&
         facts->size == read->size && facts->modified == read->modified;
}

// Step 2 where no second name can be made: a complete copy of `target`
// under `copy`, read through an open of `target` that follows no link and
// is the book read (`book_read`) before a byte is copied. False when a step
// failed (the reason is the platform's). A device failure raises out of
// the call that meets it: the handles of the copy are closed before it
// goes on.
bool WriteCopy(ChannelTable& table, const std::string& target, const std::string& copy,
               const std::optional<FileFacts>& book_read) {
  Dos& dos = table.dos();
  const DosResult made = dos.CreatePrivate(copy);
  if (made.failed) return false;
  const DosHandle out = made.value;
  std::optional<DosHandle> in;
  try {
    const DosResult opened = dos.OpenWithoutLinks(target, DosAccess::kRead);
    if (!opened.failed) in = opened.value;
    if (in && !IsTheBookRead(dos.HandleFacts(*in), book_read)) {
      dos.RestoreFailureReason(kNotTheBookRead);
      dos.Close(*in);
      in.reset();
    }
    bool copied = in && !dos.CopyAccessRights(target, out).failed;
    constexpr std::uint16_t kBlockBytes = 512;
    std::array<std::uint8_t, kBlockBytes> block{};
    while (copied) {
      const DosResult read = dos.Read(*in, block);
      if (read.failed) copied = false;
      if (!copied || read.value == 0) break;
      const std::uint16_t count = read.value > kBlockBytes ? kBlockBytes : read.value;
      const DosResult written = dos.Write(out, std::span<const std::uint8_t>(block.data(), count));
      copied = !written.failed && written.value == count;
    }
    // The book was only read: its close changes nothing of the copy.
    if (in) {
      dos.Close(*in);
      in.reset();
    }
    copied = copied && !dos.Commit(out).failed;
    const bool closed = !dos.Close(out).failed;
    return copied && closed;
  } catch (const RunError&) {
    if (in) table.CloseQuietly(*in);
    // Closed again when its own close met the failure, as a channel's is.
    table.CloseQuietly(out);
    throw;
  }
}

}  // namespace

std::string BackupName(std::string_view target) { return std::string(target) + "~"; }

void KeepBackup(ChannelTable& table, const FileChannel& channel) {
  Dos& dos = table.dos();
  const std::string& target = channel.replacement->target;
  const std::string backup = BackupName(target);
  const std::string staging = ReplacementName(backup);
  // A run killed between its backup and its rename left the book's file as
  // the backup already (a rename between two names of one file would do
  // nothing and leave the temporary name).
  const std::optional<FileFacts> book = dos.PathFacts(target, true);
  const std::optional<FileFacts> kept = dos.PathFacts(backup, false);
  if (book && kept && kept->volume == book->volume && kept->serial == book->serial) return;
  // A leftover of a run that was killed here; nothing when there is none.
  if (dos.PathFacts(staging, false)) table.DeleteQuietly(staging);
  const DosResult linked = dos.Link(target, staging);
  if (linked.failed && linked.value != dos_error::kInvalidFunction) {
    RaiseBackupFailure(table, backup, {});
  }
  // The name may lead to another file since the run last looked (a link put
  // in the book's place): the second name must be the book read.
  if (!linked.failed && !IsTheBookRead(dos.PathFacts(staging, false), channel.facts_when_opened)) {
    dos.RestoreFailureReason(kNotTheBookRead);
    RaiseBackupFailure(table, backup, staging);
  }
  // A device failure raises out of the call that meets it: what step 2 made
  // is removed then too.
  bool done = false;
  try {
    done = (!linked.failed || WriteCopy(table, target, staging, channel.facts_when_opened)) &&
           !dos.Replace(staging, backup).failed;
  } catch (const RunError&) {
    table.DeleteQuietly(staging);
    throw;
  }
  if (!done) RaiseBackupFailure(table, backup, staging);
}

}  // namespace trovelin
