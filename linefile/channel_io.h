// The byte-level traffic of a channel with DOS: taking bytes from an input
// channel's buffer, putting bytes into an output channel's buffer, and the
// two rules by which a failed DOS transfer becomes a RunError.
#ifndef TROVELIN_LINEFILE_CHANNEL_IO_H_
#define TROVELIN_LINEFILE_CHANNEL_IO_H_

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "linefile/channel_table.h"

namespace trovelin {

inline constexpr std::uint8_t kCarriageReturn = 0x0D;
inline constexpr std::uint8_t kLineFeed = 0x0A;
inline constexpr std::uint8_t kEndOfFileMark = 0x1A;

// The next byte of input channel `channel`, or nothing at the end of its
// data. The buffer is refilled by one DOS read of up to the buffer size when
// it is used up; a read of no byte, or a byte 0x1A (left unread), clears the
// more-data flag, and from then on every call reports the end without a DOS
// call. A refused read raises by the DOS failure rule.
std::optional<std::uint8_t> NextByte(ChannelTable& table, FileChannel& channel);

// NextByte when the buffer still holds bytes; otherwise the full NextByte.
// Line reading calls it for every byte.
inline std::optional<std::uint8_t> NextBufferedByte(ChannelTable& table, FileChannel& channel) {
  if (channel.more_data && channel.position < channel.byte_count &&
      channel.buffer[channel.position] != kEndOfFileMark) {
    return channel.buffer[channel.position++];
  }
  return NextByte(table, channel);
}

// Steps the read position back by one. REQUIRES: the last NextByte on the
// channel delivered a byte.
void PutBackByte(FileChannel& channel);

// Stores `byte` in output channel `channel`, flushing a full buffer first.
void PutByte(ChannelTable& table, FileChannel& channel, std::uint8_t byte);

// Stores the bytes of `bytes` in order, exactly as PutByte for each would:
// a full buffer is flushed only when a further byte arrives.
void PutBytesFlushing(ChannelTable& table, FileChannel& channel, std::string_view bytes);
inline void PutBytes(ChannelTable& table, FileChannel& channel, std::string_view bytes) {
  // Bytes that fit in the buffer's room go in without a flush.
  if (bytes.size() <= static_cast<std::size_t>(channel.buffer_size - channel.position)) {
    if (!bytes.empty())
      std::memcpy(channel.buffer.data() + channel.position, bytes.data(), bytes.size());
    channel.position = static_cast<std::uint16_t>(channel.position + bytes.size());
    return;
  }
  PutBytesFlushing(table, channel, bytes);
}

// Hands the buffered bytes of `channel` to DOS. A pending truncate mark
// first cuts the file at the current position (a write of 0 bytes); the mark
// is cleared once the cut is done. A refused write raises by the DOS failure
// rule; fewer bytes written than asked raise by the short-write rule.
void FlushBuffer(ChannelTable& table, FileChannel& channel);

// The DOS failure rule: 70 "Permission denied" when the extended error is 32
// or 33 (asked for only from DOS 3.0 on), otherwise 75 "Path/File access
// error". What the failed call took is released first
// (ChannelTable::ReleaseAfterFailure; `handle` tells whether the call was
// the close of the channel being closed).
[[noreturn]] void RaiseDosFailure(ChannelTable& table,
                                  HandleAfterFailure handle = HandleAfterFailure::kStillOpen,
                                  std::string diagnostic = {});

// The short-write rule: `channel` is released as the failing channel
// (ChannelTable::ReleaseAfterFailure), then 61 "Disk full" is raised.
[[noreturn]] void RaiseShortWrite(ChannelTable& table, FileChannel& channel);

}  // namespace trovelin

#endif  // TROVELIN_LINEFILE_CHANNEL_IO_H_
