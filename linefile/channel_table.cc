#include "linefile/channel_table.h"

#include <string>
#include <utility>

#include "errors/run_error.h"
#include "linefile/channel_io.h"
#include "linefile/file_name.h"
#include "linefile/file_replacement.h"

#include <string>

namespace trovelin {
namespace {

constexpr std::int32_t kAppendWindowBytes = 128;

DosAccess AccessFor(ChannelMode mode) {
  switch (mode) {
    case ChannelMode::kInput: return DosAccess::kRead;
    case ChannelMode::kOutput: return DosAccess::kWrite;
    case ChannelMode::kAppend: return DosAccess::kReadWrite;
  }
  return DosAccess::kRead;
}

// A handle that the opening got from DOS only to close it again. If a
// failure unwinds before it is given up, it is closed quietly, so no handle
// outlives the failed open.
class PassingHandle {
 public:
  PassingHandle(ChannelTable& table, DosHandle handle) : table_(table), handle_(handle) {}
  ~PassingHandle() {
    if (handle_) table_.CloseQuietly(*handle_);
  }
  PassingHandle(const PassingHandle&) = delete;
  PassingHandle& operator=(const PassingHandle&) = delete;

  // DOS took the handle back (its close answered, in either way).
  void GivenUp() { handle_.reset(); }

 private:
  ChannelTable& table_;
  std::optional<DosHandle> handle_;
};

// Keeps the platform's reason for the failure being handled while its
// leftovers are cleaned up.
class KeptFailureReason {
 public:
  explicit KeptFailureReason(Dos& dos) : dos_(dos), reason_(dos.FailureReason()) {}
  ~KeptFailureReason() { dos_.RestoreFailureReason(std::move(reason_)); }
  KeptFailureReason(const KeptFailureReason&) = delete;
  KeptFailureReason& operator=(const KeptFailureReason&) = delete;

 private:
  Dos& dos_;
  std::string reason_;
};

// Holds the half-built channel in ChannelBeingOpened during the DOS calls
// that open its file.
class OpeningNote {
 public:
  OpeningNote(FileChannel*& note, FileChannel& channel) : note_(note) { note_ = &channel; }
  ~OpeningNote() { note_ = nullptr; }
  OpeningNote(const OpeningNote&) = delete;
  OpeningNote& operator=(const OpeningNote&) = delete;

 private:
  FileChannel*& note_;
};

bool IsDiskFile(FileKind kind) {
  return kind == FileKind::kRegular || kind == FileKind::kDirectory;
}

std::string_view KindName(FileKind kind) {
  switch (kind) {
    case FileKind::kFifo: return "a FIFO";
    case FileKind::kCharacterDevice: return "a character device";
    case FileKind::kBlockDevice: return "a block device";
    case FileKind::kSocket: return "a socket";
    default: return "not a file";
  }
}

[[noreturn]] void RaiseNotDiskFile(std::string_view name, FileKind kind) {
  RaiseRunError(error::kDeviceUnavailable,
                std::string(name) + ": " + std::string(KindName(kind)) +
                    ", not a file on a disk; refused");
}

}  // namespace

FileChannel* ChannelTable::FindChannel(FileNumber number) {
  auto it = channels_.find(number);
  return it == channels_.end() ? nullptr : it->second.get();
}

void ChannelTable::OpenChannel(std::string_view name, FileNumber number, ChannelMode mode,
                               std::optional<int> buffer_length, bool replace_on_close,
                               const OpenRules& rules) {
  ResolvedName resolved = ResolveFileName(dos_, name);
  if (number < kLowestFileNumber || number > kHighestFileNumber) {
    RaiseRunError(error::kBadFileNameOrNumber);
  }
  if (FindChannel(number) != nullptr) RaiseRunError(error::kFileAlreadyOpen);
  std::uint16_t buffer_bytes = kDefaultBufferBytes;
  if (buffer_length) {
    if (*buffer_length < 1 || *buffer_length > 32767) RaiseRunError(error::kIllegalFunctionCall);
    buffer_bytes = static_cast<std::uint16_t>(*buffer_length);
  }
  if (resolved.is_reserved_device) RaiseRunError(error::kDeviceUnavailable);

  // The block goes back to the string space whenever `pending` is dropped,
  // so no failure before the channel joins the table leaves it taken.
  auto pending = std::make_unique<FileChannel>(space_, buffer_bytes);
  pending->number = number;
  pending->resolved_path = std::move(resolved.path);
  if (mode != ChannelMode::kInput) {
    for (const auto& [other_number, other] : channels_) {
      if (SameResolvedPath(other->resolved_path, pending->resolved_path)) {
        RaiseRunError(error::kFileAlreadyOpen);
      }
    }
  }

  // The model's name is resolved before anything is open, so that a failure
  // to resolve it leaves no handle behind.
  const std::string model =
      rules.rights_model.empty() ? std::string() : ResolveFileName(dos_, rules.rights_model).path;
  CheckBeforeOpen(*pending, mode, rules, name);
  OpenFile(*pending, mode, rules, name, model);
  if (mode != ChannelMode::kInput) {
    // One file reached under another name (a link to it): the resolved
    // paths differ, the file does not.
    for (const auto& [other_number, other] : channels_) {
      if (dos_.SameFile(other->handle, pending->handle)) {
        CloseQuietly(pending->handle);
        RaiseRunError(error::kFileAlreadyOpen);
      }
    }
  }
  CheckAfterOpen(*pending, mode, rules, name, model);
  pending->more_data = true;
  FileChannel& channel = *pending;
  channels_.emplace(number, std::move(pending));

  const DosResult information = dos_.GetDeviceInformation(channel.handle);
  if (information.failed) RaiseRunError(error::kDeviceIoError);
  ChannelMode recorded = mode;
  if ((information.value & kDeviceIsCharacterDevice) != 0) {
    channel.is_character_device = true;
    const auto raw = static_cast<std::uint16_t>((information.value | kDeviceIsRaw) & 0x00FF);
    if (dos_.SetDeviceInformation(channel.handle, raw).failed) {
      RaiseRunError(error::kDeviceIoError);
    }
    channel.buffer_size = 1;
    if (mode == ChannelMode::kAppend) recorded = ChannelMode::kOutput;
  }
  channel.mode = static_cast<std::uint8_t>(recorded);
  if (channel.is_character_device) return;
  if (mode == ChannelMode::kOutput && replace_on_close) {
    // The file has shown that it may be written; the channel writes a
    // temporary file beside it instead.
    {
      ClosingNote note(*this, channel);
      if (dos_.Close(channel.handle).failed) {
        RaiseDosFailure(*this, HandleAfterFailure::kClosedByTheCall);
      }
    }
    BeginReplacement(*this, channel);
    return;
  }
  if (mode == ChannelMode::kOutput) channel.truncate_mark = true;
  if (mode == ChannelMode::kAppend) PositionForAppend(channel);
}

void ChannelTable::CheckBeforeOpen(const FileChannel& channel, ChannelMode mode,
                                   const OpenRules& rules, std::string_view name) {
  const bool writing = mode != ChannelMode::kInput;
  if (!rules.disk_files_only && !(writing && !rules.other_files.empty())) return;
  const std::optional<FileFacts> facts = dos_.PathFacts(channel.resolved_path, true);
  if (!facts) return;  // nothing there yet, or the open will say why
  if (writing) {
    for (std::string_view other : rules.other_files) {
      const std::optional<FileFacts> theirs =
          dos_.PathFacts(ResolveFileName(dos_, other).path, true);
      if (theirs && theirs->IsSameFile(*facts)) {
        RaiseRunError(error::kFileAlreadyOpen,
                      std::string(name) + ": the same file as " + std::string(other) +
                          "; not written through");
      }
    }
  }
  if (rules.disk_files_only && !IsDiskFile(facts->kind)) RaiseNotDiskFile(name, facts->kind);
}

void ChannelTable::CheckAfterOpen(FileChannel& channel, ChannelMode mode, const OpenRules& rules,
                                  std::string_view name, const std::string& model) {
  const bool writing = mode != ChannelMode::kInput;
  if (rules.disk_files_only || (writing && rules.no_links)) {
    const std::optional<FileFacts> facts = dos_.HandleFacts(channel.handle);
    if (facts && rules.disk_files_only && !IsDiskFile(facts->kind)) {
      CloseQuietly(channel.handle);
      RaiseNotDiskFile(name, facts->kind);
    }
    if (facts && writing && rules.no_links && facts->links > 1) {
      CloseQuietly(channel.handle);
      RaiseRunError(error::kPathFileAccessError,
                    std::string(name) + ": has " + std::to_string(facts->links) +
                        " names (a hard link); not written through");
    }
  }
  if (mode == ChannelMode::kOutput && !model.empty()) {
    if (dos_.NarrowAccessRights(channel.handle, model).failed) {
      const std::optional<FileFacts> facts = dos_.HandleFacts(channel.handle);
      CloseQuietly(channel.handle);
      const std::string owner = facts ? dos_.UserName(facts->owner) : "another user";
      RaiseRunError(error::kPathFileAccessError,
                    std::string(name) + ": owned by " + owner +
                        "; cannot narrow its permissions to those of " +
                        std::string(rules.rights_model) + " (remove it)");
    }
  }
}

// Opens the file of the half-built `channel`, leaving its handle in it.
// Raises the error that the mode and the refusal call for.
void ChannelTable::OpenFile(FileChannel& channel, ChannelMode mode, const OpenRules& rules,
                            std::string_view name, const std::string& model) {
  OpeningNote note(being_opened_, channel);
  const std::string& path = channel.resolved_path;
  const DosAccess access = AccessFor(mode);
  const bool is_input = mode == ChannelMode::kInput;
  const bool is_append = mode == ChannelMode::kAppend;
  const bool no_links = rules.no_links && !is_input;
  auto open = [&](DosAccess wanted) {
    return no_links ? dos_.OpenWithoutLinks(path, wanted) : dos_.Open(path, wanted);
  };
  // A link that may not be followed, and a file of someone else's that may
  // not be written, have their own lines on standard error.
  auto refuse_access = [&]() {
    if (no_links) {
      const bool plain_refusal =
          version_.HasExtendedError() && dos_.ExtendedError() == dos_error::kAccessDenied;
      const std::optional<FileFacts> facts = dos_.PathFacts(path, false);
      if (facts && facts->kind == FileKind::kSymbolicLink) {
        RaiseRunError(error::kPathFileAccessError,
                      std::string(name) + ": a symbolic link; not written through");
      }
      if (facts && facts->kind == FileKind::kRegular && plain_refusal) {
        RaiseRunError(error::kPathFileAccessError,
                      std::string(name) + ": owned by " + dos_.UserName(facts->owner) +
                          " and may not be written (remove it)");
      }
    }
    RaiseDosFailure(*this);
  };

  // The answer to a refused open, by whether the file was just created.
  auto refuse_open = [&](std::uint16_t code, bool after_create) -> void {
    if (code == dos_error::kPathNotFound && !after_create) RaiseRunError(error::kPathNotFound);
    if (code == dos_error::kFileNotFound) RaiseRunError(error::kFileNotFound);
    if (code == dos_error::kAccessDenied) refuse_access();
    if (is_input) RaiseRunError(error::kFileNotFound);
    RaiseRunError(is_append ? error::kPathFileAccessError : error::kTooManyFiles);
  };

  // An append channel is only ever opened for reading and writing: when
  // only write access would be granted, the open fails with 75. Any other
  // refusal of the retry is taken as a refusal of the attempt it repeats;
  // the one that calls for creating the file is given back to the caller.
  auto retry_write_only = [&](bool after_create) -> std::uint16_t {
    const DosResult retry = open(DosAccess::kWrite);
    if (!retry.failed) {
      PassingHandle passing(*this, retry.value);
      const bool refused = dos_.Close(retry.value).failed;
      passing.GivenUp();
      if (refused) RaiseDosFailure(*this);
      RaiseRunError(error::kPathFileAccessError);
    }
    if (retry.value == dos_error::kAccessDenied) refuse_access();
    if (after_create || retry.value != dos_error::kFileNotFound) {
      refuse_open(retry.value, after_create);
    }
    return retry.value;
  };

  DosResult opened = open(access);
  if (!opened.failed) {
    channel.handle = opened.value;
    return;
  }
  std::uint16_t refusal = opened.value;
  if (is_append && refusal == dos_error::kAccessDenied) refusal = retry_write_only(false);
  if (is_input || refusal != dos_error::kFileNotFound) refuse_open(refusal, false);

  // The file is made only if it still does not exist: a file that appeared
  // since the open (or that the open failed to find) keeps its bytes, and is
  // opened below like any other.
  DosResult created;
  if (!version_.HasExtendedError()) {
    created = dos_.Create(path);
  } else if (!model.empty() && !is_input) {
    created = dos_.CreateNewLike(path, model);
  } else {
    created = dos_.CreateNew(path);
  }
  const bool appeared = created.failed && created.value == dos_error::kFileExists;
  if (created.failed && !appeared) {
    const std::uint16_t code = created.value;
    if (code == dos_error::kFileNotFound) RaiseRunError(error::kFileNotFound);
    if (code == dos_error::kAccessDenied) {
      const bool no_room = !version_.HasExtendedError() ||
                           dos_.ExtendedError() == dos_error::kCannotMakeDirectoryEntry;
      RaiseRunError(no_room ? error::kTooManyFiles : error::kPathFileAccessError);
    }
    RaiseRunError(is_append ? error::kPathFileAccessError : error::kTooManyFiles);
  }
  if (!appeared) {
    PassingHandle passing(*this, created.value);
    const bool refused = dos_.Close(created.value).failed;
    passing.GivenUp();
    if (refused) RaiseDosFailure(*this);
  }

  opened = open(access);
  if (!opened.failed) {
    channel.handle = opened.value;
    return;
  }
  if (is_append && opened.value == dos_error::kAccessDenied) retry_write_only(true);
  refuse_open(opened.value, true);
}

void ChannelTable::PositionForAppend(FileChannel& channel) {
  const DosSeekResult end = dos_.MoveFilePointer(channel.handle, SeekOrigin::kEnd, 0);
  if (end.failed) RaiseRunError(error::kBadRecordNumber);
  const std::uint32_t length = end.position;
  if (length == 0) return;

  const std::uint32_t window =
      length < kAppendWindowBytes ? 0 : length - static_cast<std::uint32_t>(kAppendWindowBytes);
  if (dos_.MoveFilePointer(channel.handle, SeekOrigin::kStart, static_cast<std::int32_t>(window))
          .failed) {
    RaiseRunError(error::kBadRecordNumber);
  }
  std::uint32_t count = 0;
  {
    ClosingNote note(*this, channel);
    while (NextByte(*this, channel)) ++count;
  }
  // The bytes read lie in the buffer that output uses; they are dropped
  // before the last move, so a refused move leaves nothing to write.
  channel.byte_count = 0;
  channel.position = 0;
  if (dos_.MoveFilePointer(channel.handle, SeekOrigin::kStart,
                           static_cast<std::int32_t>(window + count))
          .failed) {
    RaiseRunError(error::kBadRecordNumber);
  }
}

bool ChannelTable::ReadWithLineFeedEndsIfUnix(FileNumber number) {
  FileChannel* found = FindChannel(number);
  if (found == nullptr || found->IsWriting() || found->is_character_device) return false;
  FileChannel& channel = *found;
  bool saw_line_feed = false;
  bool saw_carriage_return = false;
  {
    // A refused read releases the channel, as in the append positioning.
    ClosingNote note(*this, channel);
    while (const std::optional<std::uint8_t> byte = NextByte(*this, channel)) {
      if (*byte == kCarriageReturn) {
        saw_carriage_return = true;
        break;
      }
      if (*byte == kLineFeed) saw_line_feed = true;
    }
  }
  channel.byte_count = 0;
  channel.position = 0;
  channel.more_data = true;
  if (dos_.MoveFilePointer(channel.handle, SeekOrigin::kStart, 0).failed) {
    RaiseRunError(error::kBadRecordNumber);
  }
  channel.line_feed_ends_lines = saw_line_feed && !saw_carriage_return;
  return channel.line_feed_ends_lines;
}

void ChannelTable::CloseChannel(FileNumber number) {
  FileChannel* channel = FindChannel(number);
  if (channel == nullptr) return;
  ++channel->close_attempts;
  {
    ClosingNote note(*this, *channel);
    if (channel->replacement) {
      CommitReplacement(*this, *channel);
    } else {
      if (channel->IsWriting() && !channel->is_character_device) FlushBuffer(*this, *channel);
      if (dos_.Close(channel->handle).failed) {
        RaiseDosFailure(*this, HandleAfterFailure::kClosedByTheCall);
      }
    }
  }
  channels_.erase(number);
}

void ChannelTable::CloseAllChannels() {
  while (!channels_.empty()) {
    FileChannel* channel = channels_.begin()->second.get();
    if (channel->replacement) {
      ReleaseChannel(channel, /*close_handle=*/false);
    } else {
      CloseChannel(channel->number);
    }
  }
}

void ChannelTable::CloseQuietly(DosHandle handle) {
  const KeptFailureReason kept(dos_);
  const bool was_cleaning_up = std::exchange(cleaning_up_, true);
  dos_.Close(handle);
  cleaning_up_ = was_cleaning_up;
}

void ChannelTable::DeleteQuietly(std::string_view path) {
  const KeptFailureReason kept(dos_);
  const bool was_cleaning_up = std::exchange(cleaning_up_, true);
  dos_.Delete(path);
  cleaning_up_ = was_cleaning_up;
}

void ChannelTable::ReleaseChannel(FileChannel* channel, bool close_handle) {
  if (channel == nullptr) return;
  if (being_opened_ == channel) {
    being_opened_ = nullptr;
    return;
  }
  if (being_closed_ == channel) being_closed_ = nullptr;
  auto it = channels_.find(channel->number);
  if (it == channels_.end() || it->second.get() != channel) return;
  // The channel leaves the table before DOS closes its handle, so that a
  // device failure inside that close finds nothing left to release.
  std::unique_ptr<FileChannel> released = std::move(it->second);
  channels_.erase(it);
  if (released->replacement) {
    // The temporary file goes, whatever the caller asked of the handle.
    DiscardReplacement(*this, *released);
    return;
  }
  if (close_handle) {
    const KeptFailureReason kept(dos_);
    dos_.Close(released->handle);
  }
}

}  // namespace trovelin
