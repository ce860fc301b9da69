#include "linefile/channel_table.h"

#include <cstring>

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "errors/diagnostic.h"
#include "errors/run_error.h"
#include "linefile/channel_io.h"
#include "linefile/dos_open.h"
#include "linefile/file_name.h"
#include "linefile/file_replacement.h"
#include "linefile/open_checks.h"

namespace trovelin {
namespace {

constexpr std::int32_t kAppendWindowBytes = 128;

}  // namespace

FileChannel* ChannelTable::FindChannel(FileNumber number) {
  if (number < kLowestFileNumber || number > kHighestFileNumber) return nullptr;
  return channels_[static_cast<std::size_t>(number)].get();
}

void ChannelTable::Enter(std::unique_ptr<FileChannel> channel) {
  channels_[static_cast<std::size_t>(channel->number)] = std::move(channel);
  ++open_count_;
}

std::unique_ptr<FileChannel> ChannelTable::Remove(FileNumber number) {
  std::unique_ptr<FileChannel> removed = std::move(channels_[static_cast<std::size_t>(number)]);
  if (removed != nullptr) --open_count_;
  return removed;
}

namespace {

// The line ends met before the first 0x1A.
struct LineEndsSeen {
  bool line_feed = false;
  bool carriage_return = false;
};

// Adds what the block `bytes`, at `offset` of its file, shows to `look` and
// `seen`. Each block is searched only for what is still unknown, by the
// library's byte search: the look costs little more than the reads.
void LookThroughBlock(std::span<const std::uint8_t> bytes, std::uint64_t offset, InputLook& look,
                      LineEndsSeen& seen) {
  std::size_t from = 0;  // where the bytes after the mark begin
  if (!look.end_mark) {
    const void* mark = std::memchr(bytes.data(), kEndOfFileMark, bytes.size());
    const std::size_t before =
        mark == nullptr
            ? bytes.size()
            : static_cast<std::size_t>(static_cast<const std::uint8_t*>(mark) - bytes.data());
    if (!seen.carriage_return) {
      seen.carriage_return = std::memchr(bytes.data(), kCarriageReturn, before) != nullptr;
    }
    if (!seen.line_feed) seen.line_feed = std::memchr(bytes.data(), kLineFeed, before) != nullptr;
    if (mark == nullptr) return;
    look.end_mark = offset + before;
    from = before + 1;
  }
  look.bytes_after_mark += bytes.size() - from;
  for (std::size_t at = from; at < bytes.size() && !look.data_after_mark; ++at) {
    if (bytes[at] != kEndOfFileMark) look.data_after_mark = true;
  }
}

}  // namespace

InputLook ChannelTable::LookThroughInput(FileNumber number) {
  FileChannel* found = FindChannel(number);
  if (found == nullptr || found->IsWriting() || found->is_character_device) return {};
  FileChannel& channel = *found;
  InputLook look;
  LineEndsSeen seen;
  std::uint64_t offset = 0;
  {
    // A refused read releases the channel, as in the append positioning.
    // The whole file is read, past its first 0x1A too: what follows a mark
    // is data that the line rules would never reach.
    ClosingNote note(*this, channel);
    const std::span<std::uint8_t> block(channel.buffer.data(), channel.buffer_size);
    for (;;) {
      const DosResult read = dos_.Read(channel.handle, block);
      if (read.failed) RaiseDosFailure(*this);
      const std::uint16_t count =
          read.value > channel.buffer_size ? channel.buffer_size : read.value;
      if (count == 0) break;
      LookThroughBlock(block.first(count), offset, look, seen);
      offset += count;
    }
  }
  channel.byte_count = 0;
  channel.position = 0;
  channel.more_data = true;
  if (dos_.MoveFilePointer(channel.handle, SeekOrigin::kStart, 0).failed) {
    RaiseRunError(error::kBadRecordNumber);
  }
  channel.line_feed_ends_lines = seen.line_feed && !seen.carriage_return;
  look.line_feed_ends = channel.line_feed_ends_lines;
  return look;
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
      // The length the run has written is the one the file must have when
      // the run opens it again.
      if (channel->known_file != nullptr && *channel->known_file) {
        (*channel->known_file)->size =
            std::max(channel->length_when_opened, channel->write_start + channel->bytes_written);
      }
    }
  }
  Remove(number);
}

void ChannelTable::CloseAllChannels() {
  for (std::size_t number = kLowestFileNumber; number <= kHighestFileNumber;) {
    FileChannel* channel = channels_[number].get();
    if (channel == nullptr) {
      ++number;
    } else if (channel->replacement) {
      ReleaseChannel(channel, /*close_handle=*/false);
    } else {
      // The run that opened the channel is over, and with it whatever it
      // kept of the file (`known_file` may point into its frame): no later
      // open compares the length.
      channel->known_file = nullptr;
      CloseChannel(channel->number);
    }
  }
}

void ChannelTable::WriteNoteOnce(const std::string& line) {
  if (std::find(notes_written_.begin(), notes_written_.end(), line) != notes_written_.end()) return;
  notes_written_.push_back(line);
  WriteDiagnostic(dos_, line);
}

std::optional<FileFacts> ChannelTable::FactsOfName(const std::string& path) {
  for (const auto& [opened, facts] : opened_files_) {
    if (SameResolvedPath(opened, path)) return facts;
  }
  return dos_.PathFacts(path, true);
}

void ChannelTable::RememberOpenedFile(const std::string& path, const FileFacts& facts) {
  ForgetOpenedFile(path);
  opened_files_.emplace_back(path, facts);
}

void ChannelTable::ForgetOpenedFile(const std::string& path) {
  std::erase_if(opened_files_,
                [&](const auto& entry) { return SameResolvedPath(entry.first, path); });
}

void ChannelTable::Quietly(const std::function<void()>& call) {
  const KeptFailureReason kept(dos_);
  const bool was_cleaning_up = std::exchange(cleaning_up_, true);
  call();
  cleaning_up_ = was_cleaning_up;
}

void ChannelTable::CloseQuietly(DosHandle handle) {
  Quietly([&] { dos_.Close(handle); });
}

void ChannelTable::DeleteQuietly(std::string_view path) {
  Quietly([&] { dos_.Delete(path); });
}

void ChannelTable::ReleaseAfterFailure(const FailedCall& call) {
  FileChannel* failing = call.channel != nullptr ? call.channel : being_closed_;
  if (call.keeps_channels) {
    if (failing != nullptr && failing->close_attempts > 1) ReleaseChannel(failing, true);
    return;
  }
  ReleaseChannel(being_opened_, /*close_handle=*/false);
  ReleaseChannel(failing, call.handle == HandleAfterFailure::kStillOpen);
}

void ChannelTable::ReleaseChannel(FileChannel* channel, bool close_handle) {
  if (channel == nullptr) return;
  if (being_opened_ == channel) {
    being_opened_ = nullptr;
    return;
  }
  if (being_closed_ == channel) being_closed_ = nullptr;
  if (FindChannel(channel->number) != channel) return;
  // The channel leaves the table before DOS closes its handle, so that a
  // device failure inside that close finds nothing left to release.
  const std::unique_ptr<FileChannel> released = Remove(channel->number);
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

void ChannelTable::OpenChannel(const OpenRequest& request) {
  const std::string_view name = request.name;
  const FileNumber number = request.number;
  const ChannelMode mode = request.mode;
  const OpenRules& rules = request.rules;
  Opening opening(*this, name, number, mode, request.buffer_length, rules);
  RefuseBeforeTheOpen(opening);

  // The block goes back to the string space whenever `pending` is dropped,
  // so no failure before the channel joins the table leaves it taken.
  auto pending = std::make_unique<FileChannel>(space_, opening.BufferBytes());
  pending->number = number;
  std::string real_path = opening.RealPath();
  pending->resolved_path = opening.TakeResolvedPath();
  if (opening.FoundNoLink()) pending->final_path = pending->resolved_path;
  // The real file is worked out once: a link changed since leads nowhere
  // else.
  if (rules.real_path != nullptr && rules.real_path->empty()) {
    if (!real_path.empty()) pending->final_path = real_path;
    *rules.real_path = std::move(real_path);
  } else if (rules.real_path != nullptr) {
    pending->final_path = *rules.real_path;
  }
  OpenFile(*pending, mode, rules, name, opening.model());
  opening.SetPending(*pending);
  RefuseOfTheOpenFile(opening, [&] { CloseQuietly(pending->handle); });
  if (const std::optional<FileFacts> facts = dos_.HandleFacts(pending->handle)) {
    pending->names_when_opened = facts->links;
    pending->facts_when_opened = facts;
    RememberOpenedFile(pending->resolved_path, *facts);
  }

  pending->more_data = true;
  FileChannel& channel = *pending;
  Enter(std::move(pending));
  SetUpOpenChannel(channel, mode, request.replace_on_close, rules, opening.model());
  channel.keep_backup = rules.keep_backup;
  channel.backup_naming = rules.backup_naming;
}

// Opens the file of the half-built `channel`, leaving its handle in it.
// Raises the error that the mode and the refusal call for.
void ChannelTable::OpenFile(FileChannel& channel, ChannelMode mode, const OpenRules& rules,
                            std::string_view name, const std::string& model) {
  // The half-built channel is in ChannelBeingOpened during the DOS calls.
  struct OpeningNote {
    FileChannel*& note;
    OpeningNote(FileChannel*& held, FileChannel& opened) : note(held) { note = &opened; }
    ~OpeningNote() { note = nullptr; }
    OpeningNote(const OpeningNote&) = delete;
    OpeningNote& operator=(const OpeningNote&) = delete;
  } note(being_opened_, channel);
  OpenOnDos(*this, channel, mode, rules, name, model);
}

void ChannelTable::SetUpOpenChannel(FileChannel& channel, ChannelMode mode, bool replace_on_close,
                                    const OpenRules& rules, const std::string& model) {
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
  // A file of the run's own that it writes: its length is known from here.
  if (mode != ChannelMode::kInput && !rules.unchanged_since_known) {
    channel.known_file = rules.known_file;
  }
  const bool fresh = mode == ChannelMode::kOutput && rules.fresh_file && !model.empty();
  if (mode == ChannelMode::kOutput && (replace_on_close || fresh)) {
    // The file has shown that it may be written; the channel writes a
    // file of its own instead.
    {
      ClosingNote closing(*this, channel);
      if (dos_.Close(channel.handle).failed) {
        RaiseDosFailure(*this, HandleAfterFailure::kClosedByTheCall);
      }
    }
    if (!fresh) {
      BeginReplacement(*this, channel, rules.words);
      return;
    }
    // The channel's file is the new one from now on; one that cannot
    // be looked at is known by the next opening, as at a first one.
    const std::optional<FileFacts> facts = BeginFreshFile(*this, channel, model, rules.words);
    if (rules.known_file != nullptr) *rules.known_file = facts;
    channel.known_file = rules.known_file;
    if (facts) {
      channel.names_when_opened = facts->links;
      RememberOpenedFile(channel.resolved_path, *facts);
    }
  }
  if (mode == ChannelMode::kOutput) channel.truncate_mark = true;
  if (mode == ChannelMode::kAppend) PositionForAppend(channel);
}

void ChannelTable::PositionForAppend(FileChannel& channel) {
  const DosSeekResult end = dos_.MoveFilePointer(channel.handle, SeekOrigin::kEnd, 0);
  if (end.failed) RaiseRunError(error::kBadRecordNumber);
  const std::uint32_t length = end.position;
  channel.length_when_opened = length;
  channel.write_start = length;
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
  channel.write_start = window + count;
}

}  // namespace trovelin
