#include "linefile/line_reader.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string>

#include "errors/run_error.h"
#include "linefile/channel_io.h"

namespace trovelin {
namespace {

constexpr std::size_t kStagingBytes = 255;

// The bytes that a line takes as they come, without a rule of their own: all
// but CR, LF, 0x00 (dropped) and 0x1A (the end of the data); under LF line
// ends, CR as well.
using OrdinaryBytes = std::array<bool, 256>;
constexpr OrdinaryBytes OrdinaryBytesOf(bool carriage_return_is_data) {
  OrdinaryBytes ordinary{};
  for (std::size_t byte = 0; byte < ordinary.size(); ++byte) {
    ordinary[byte] = byte != kLineFeed && byte != 0x00 && byte != kEndOfFileMark &&
                     (carriage_return_is_data || byte != kCarriageReturn);
  }
  return ordinary;
}
constexpr OrdinaryBytes kOrdinaryUnderCrRules = OrdinaryBytesOf(false);
constexpr OrdinaryBytes kOrdinaryUnderLfEnds = OrdinaryBytesOf(true);

// How many of the `count` bytes at `bytes` come before the first one that is
// not ordinary.
std::size_t OrdinaryCount(const std::uint8_t* bytes, std::size_t count,
                          const OrdinaryBytes& ordinary) {
  std::size_t taken = 0;
  while (taken < count && ordinary[bytes[taken]]) ++taken;
  return taken;
}

// Collects the bytes of one line in a 255-byte staging buffer and joins each
// full buffer to the line assembled so far. Every join makes the longer line
// as a new text while the shorter one still lives, as the string space
// counts it.
class LineAssembler {
 public:
  explicit LineAssembler(StringSpace& space) : space_(space) {}

  void Store(std::uint8_t byte) {
    staged_[staged_count_++] = static_cast<char>(byte);
    if (staged_count_ == kStagingBytes) Join(/*last=*/false);
  }

  // Room left in the stage before the next join; never 0.
  std::size_t Room() const { return kStagingBytes - staged_count_; }

  // Stores `count` bytes, at most Room(), as Store would one by one.
  void StoreRun(const std::uint8_t* bytes, std::size_t count) {
    std::memcpy(staged_.data() + staged_count_, bytes, count);
    staged_count_ += count;
    if (staged_count_ == kStagingBytes) Join(/*last=*/false);
  }

  TextLine Finish() {
    Join(/*last=*/true);
    return std::move(line_);
  }

 private:
  void Join(bool last) {
    // The last join counts one byte more than the staged rest, so a line of
    // 32767 bytes is refused however its bytes fall into the stages.
    const std::size_t counted = line_.size() + staged_count_ + (last ? 1 : 0);
    if (counted > kMaxTextBytes + 1) RaiseRunError(error::kIllegalFunctionCall);
    if (staged_count_ == 0) return;
    TextLine longer(space_, line_.bytes(), ByteView(staged_.data(), staged_count_));
    line_ = std::move(longer);
    staged_count_ = 0;
  }

  StringSpace& space_;
  std::array<char, kStagingBytes> staged_;  // the first staged_count_ bytes hold data
  std::size_t staged_count_ = 0;
  TextLine line_;
};

// Takes the ordinary bytes that follow in the channel's buffer straight into
// the line, as reading them one by one would: each is consumed before the
// join that it completes, so a refused join leaves the same read position.
void StoreOrdinaryBytes(FileChannel& channel, LineAssembler& line, const OrdinaryBytes& ordinary) {
  if (!channel.more_data) return;
  const std::uint8_t* data = channel.buffer.data();
  const std::size_t end = channel.byte_count;
  std::size_t at = channel.position;
  while (at < end) {
    const std::size_t count = OrdinaryCount(data + at, std::min(end - at, line.Room()), ordinary);
    if (count == 0) return;
    channel.position = static_cast<std::uint16_t>(at + count);
    line.StoreRun(data + at, count);
    at += count;
  }
}

// A file without CR: LF ends the line; the other rules stay.
void StoreUpToLineFeed(ChannelTable& table, FileChannel& channel, std::optional<std::uint8_t> byte,
                       LineAssembler& line) {
  while (byte && *byte != kLineFeed) {
    if (*byte != 0x00) line.Store(*byte);
    StoreOrdinaryBytes(channel, line, kOrdinaryUnderLfEnds);
    byte = NextBufferedByte(table, channel);
  }
}

// The line rules: a CR ends the line (an LF right after it goes with it); a
// run of LFs is data, and so is a CR right after it.
void StoreUpToCarriageReturn(ChannelTable& table, FileChannel& channel,
                             std::optional<std::uint8_t> byte, LineAssembler& line) {
  while (byte) {
    if (*byte == kCarriageReturn) {
      const std::optional<std::uint8_t> after = NextBufferedByte(table, channel);
      if (after && *after != kLineFeed) PutBackByte(channel);
      return;
    }
    if (*byte == kLineFeed) {
      do {
        line.Store(kLineFeed);
        byte = NextBufferedByte(table, channel);
      } while (byte && *byte == kLineFeed);
      if (byte && *byte == kCarriageReturn) {
        line.Store(kCarriageReturn);
        byte = NextBufferedByte(table, channel);
      }
      continue;
    }
    if (*byte != 0x00) line.Store(*byte);
    StoreOrdinaryBytes(channel, line, kOrdinaryUnderCrRules);
    byte = NextBufferedByte(table, channel);
  }
}

}  // namespace

std::int16_t AtEndOfFile(ChannelTable& table, FileNumber number) {
  FileChannel* channel = table.FindChannel(number);
  if (channel == nullptr) RaiseRunError(error::kBadFileNameOrNumber);
  if (channel->IsWriting()) RaiseRunError(error::kBadFileMode);
  if (!channel->more_data) return -1;
  // A byte in the buffer that is not the end mark answers without a call.
  if (channel->position < channel->byte_count &&
      channel->buffer[channel->position] != kEndOfFileMark) {
    return 0;
  }
  if (!NextByte(table, *channel)) return -1;
  PutBackByte(*channel);
  return 0;
}

TextLine ReadLine(ChannelTable& table, FileNumber number) {
  FileChannel* found = table.FindChannel(number);
  if (found == nullptr) RaiseRunError(error::kBadFileNameOrNumber);
  if (found->IsWriting()) RaiseRunError(error::kInputPastEndOfFile);
  FileChannel& channel = *found;

  const std::optional<std::uint8_t> first = NextBufferedByte(table, channel);
  if (!first) RaiseRunError(error::kInputPastEndOfFile);
  LineAssembler line(table.space());
  if (channel.line_feed_ends_lines) {
    StoreUpToLineFeed(table, channel, first, line);
  } else {
    StoreUpToCarriageReturn(table, channel, first, line);
  }
  return line.Finish();
}

}  // namespace trovelin
