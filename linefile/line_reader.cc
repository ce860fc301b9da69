#include "linefile/line_reader.h"

#include <array>
#include <cstddef>
#include <string>

#include "errors/run_error.h"
#include "linefile/channel_io.h"

namespace trovelin {
namespace {

constexpr std::size_t kStagingBytes = 255;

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
    std::string joined;
    joined.reserve(line_.size() + staged_count_);
    joined.append(line_.bytes());
    joined.append(staged_.data(), staged_count_);
    TextLine longer(space_, joined);
    line_ = std::move(longer);
    staged_count_ = 0;
  }

  StringSpace& space_;
  std::array<char, kStagingBytes> staged_{};
  std::size_t staged_count_ = 0;
  TextLine line_;
};

// A file without CR: LF ends the line; the other rules stay.
void StoreUpToLineFeed(ChannelTable& table, FileChannel& channel, std::optional<std::uint8_t> byte,
                       LineAssembler& line) {
  while (byte && *byte != kLineFeed) {
    if (*byte != 0x00) line.Store(*byte);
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
    byte = NextBufferedByte(table, channel);
  }
}

}  // namespace

std::int16_t AtEndOfFile(ChannelTable& table, FileNumber number) {
  FileChannel* channel = table.FindChannel(number);
  if (channel == nullptr) RaiseRunError(error::kBadFileNameOrNumber);
  if (channel->IsWriting()) RaiseRunError(error::kBadFileMode);
  if (!channel->more_data) return -1;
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
