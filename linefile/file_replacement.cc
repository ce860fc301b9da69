#include "linefile/file_replacement.h"

#include <string>

#include "errors/run_error.h"
#include "linefile/channel_io.h"

namespace trovelin {
namespace {

constexpr int kTemporaryNameTries = 100;

// A failure of the commit is a failure to write: a full disk is 61, any
// other refusal follows the DOS failure rule. The channel is released, and
// its temporary file removed, before the error is raised.
[[noreturn]] void RaiseCommitFailure(ChannelTable& table, FileChannel& channel,
                                     HandleAfterFailure handle) {
  if (table.version().HasExtendedError() &&
      table.dos().ExtendedError() == dos_error::kHandleDiskFull) {
    table.ReleaseChannel(&channel, handle == HandleAfterFailure::kStillOpen);
    RaiseRunError(error::kDiskFull);
  }
  RaiseDosFailure(table, handle);
}

}  // namespace

void BeginReplacement(ChannelTable& table, FileChannel& channel) {
  Dos& dos = table.dos();
  Replacement replacement;
  replacement.target = dos.FinalPath(channel.resolved_path);
  const std::string base = replacement.target + ".new";
  DosResult created;
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    replacement.temporary = attempt == 0 ? base : base + std::to_string(attempt);
    created = dos.CreatePrivate(replacement.temporary);
    if (!created.failed || created.value != dos_error::kFileExists) break;
  }
  if (created.failed) {
    // The handle of the file itself is already closed.
    channel.replacement.reset();
    const std::uint16_t code = created.value;
    const bool no_room = code == dos_error::kAccessDenied &&
                         (!table.version().HasExtendedError() ||
                          dos.ExtendedError() == dos_error::kCannotMakeDirectoryEntry);
    table.ReleaseChannel(&channel, /*close_handle=*/false);
    if (code == dos_error::kPathNotFound) RaiseRunError(error::kPathNotFound);
    if (code == dos_error::kFileNotFound) RaiseRunError(error::kFileNotFound);
    if (code == dos_error::kAccessDenied && !no_room) RaiseRunError(error::kPathFileAccessError);
    RaiseRunError(error::kTooManyFiles);
  }
  channel.handle = created.value;
  channel.replacement = std::move(replacement);
}

void CommitReplacement(ChannelTable& table, FileChannel& channel) {
  Dos& dos = table.dos();
  Replacement& replacement = *channel.replacement;
  FlushBuffer(table, channel);
  if (dos.Commit(channel.handle).failed) {
    RaiseCommitFailure(table, channel, HandleAfterFailure::kStillOpen);
  }
  if (dos.CopyAccessRights(replacement.target, channel.handle).failed) {
    RaiseCommitFailure(table, channel, HandleAfterFailure::kStillOpen);
  }
  replacement.handle = Replacement::Handle::kClosing;
  const bool refused = dos.Close(channel.handle).failed;
  replacement.handle = Replacement::Handle::kClosed;
  if (refused) RaiseCommitFailure(table, channel, HandleAfterFailure::kClosedByTheCall);
  if (dos.Replace(replacement.temporary, replacement.target).failed) {
    RaiseCommitFailure(table, channel, HandleAfterFailure::kClosedByTheCall);
  }
  replacement.renamed = true;
  if (dos.CommitDirectory(replacement.target).failed) {
    RaiseCommitFailure(table, channel, HandleAfterFailure::kClosedByTheCall);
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
