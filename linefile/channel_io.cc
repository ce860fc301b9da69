#include "linefile/channel_io.h"

#include <cstring>
#include <span>

#include "errors/run_error.h"
#include "linefile/dos_refusal.h"

namespace trovelin {

std::optional<std::uint8_t> NextByte(ChannelTable& table, FileChannel& channel) {
  if (!channel.more_data) return std::nullopt;
  if (channel.position >= channel.byte_count) {
    const DosResult read = table.dos().Read(
        channel.handle, std::span<std::uint8_t>(channel.buffer.data(), channel.buffer_size));
    if (read.failed) RaiseDosFailure(table);
    // A platform that answers with more than it was asked for is taken at
    // the buffer's size, so no byte past the buffer is ever delivered.
    const std::uint16_t count = read.value > channel.buffer_size ? channel.buffer_size : read.value;
    if (count == 0) {
      channel.more_data = false;
      return std::nullopt;
    }
    channel.byte_count = count;
    channel.position = 0;
  }
  const std::uint8_t byte = channel.buffer[channel.position++];
  if (byte == kEndOfFileMark) {
    --channel.position;
    channel.more_data = false;
    return std::nullopt;
  }
  return byte;
}

void PutBackByte(FileChannel& channel) { --channel.position; }

void PutByte(ChannelTable& table, FileChannel& channel, std::uint8_t byte) {
  if (channel.position >= channel.buffer_size) FlushBuffer(table, channel);
  channel.buffer[channel.position++] = byte;
}

void PutBytesFlushing(ChannelTable& table, FileChannel& channel, std::string_view bytes) {
  while (!bytes.empty()) {
    if (channel.position >= channel.buffer_size) FlushBuffer(table, channel);
    const auto room = static_cast<std::size_t>(channel.buffer_size - channel.position);
    const std::size_t count = bytes.size() < room ? bytes.size() : room;
    std::memcpy(channel.buffer.data() + channel.position, bytes.data(), count);
    channel.position = static_cast<std::uint16_t>(channel.position + count);
    bytes.remove_prefix(count);
  }
}

void FlushBuffer(ChannelTable& table, FileChannel& channel) {
  if (channel.truncate_mark) {
    // The mark goes only once the cut is done: a cut that fails is tried
    // again by the next flush, so new bytes never land in front of the old
    // content of the file.
    const DosResult cut = table.dos().Write(channel.handle, {});
    if (cut.failed) RaiseDosFailure(table);
    channel.truncate_mark = false;
  }
  const std::uint16_t count = channel.position;
  channel.position = 0;
  if (count == 0) return;
  const DosResult written = table.dos().Write(
      channel.handle, std::span<const std::uint8_t>(channel.buffer.data(), count));
  if (written.failed) RaiseDosFailure(table);
  channel.bytes_written += written.value;
  if (written.value < count) RaiseShortWrite(table, channel);
}

void RaiseDosFailure(ChannelTable& table, HandleAfterFailure handle, std::string diagnostic) {
  const RefusalFacts facts{.shared = SharingRefused(table.dos(), table.version())};
  const ErrorNumber number =
      DosRefusalNumber(RefusedCall::kAnyOther, ChannelMode::kInput, 0, facts);
  table.ReleaseAfterFailure({.handle = handle});
  if (!diagnostic.empty()) RaiseRunError(number, std::move(diagnostic));
  RaiseRunError(number);
}

void RaiseShortWrite(ChannelTable& table, FileChannel& channel) {
  table.ReleaseAfterFailure({.channel = &channel});
  RaiseRunError(error::kDiskFull);
}

}  // namespace trovelin
