#include "linefile/line_reader.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "errors/run_error.h"
#include "linefile/buffered_lines.h"
#include "linefile/channel_io.h"
#include "text/text_charge.h"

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

// Every byte that is not ordinary lies below 0x20, so a byte from 0x20 up
// is ordinary whatever the table.
constexpr std::uint8_t kHighestControlByte = 0x1F;
constexpr bool OnlyControlBytesAreSpecial(const OrdinaryBytes& ordinary) {
  for (std::size_t byte = kHighestControlByte + 1; byte < ordinary.size(); ++byte) {
    if (!ordinary[byte]) return false;
  }
  return true;
}
static_assert(OnlyControlBytesAreSpecial(kOrdinaryUnderCrRules) &&
              OnlyControlBytesAreSpecial(kOrdinaryUnderLfEnds));

// How many of the `count` bytes at `bytes` come before the first one that is
// not ordinary. Where the processor has SSE2 (every x86-64), sixteen bytes
// are looked at in one step for control bytes, and only those are looked up
// in the table: lines are mostly ordinary bytes.
std::size_t OrdinaryCount(const std::uint8_t* bytes, std::size_t count,
                          const OrdinaryBytes& ordinary) {
  std::size_t taken = 0;
#if defined(__SSE2__)
  const __m128i highest_control = _mm_set1_epi8(static_cast<char>(kHighestControlByte));
  constexpr std::size_t kStep = sizeof(__m128i);
  while (count - taken >= kStep) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + taken));
    // A byte is at most 0x1F exactly when the unsigned minimum with 0x1F
    // leaves it as it is.
    auto controls = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(block, highest_control), block)));
    while (controls != 0) {
      const std::size_t at = taken + static_cast<std::size_t>(__builtin_ctz(controls));
      if (!ordinary[bytes[at]]) return at;
      controls &= controls - 1;
    }
    taken += kStep;
  }
#endif
  while (taken < count && ordinary[bytes[taken]]) ++taken;
  return taken;
}

// How many of the `count` bytes at `bytes` are 0x00 before the first that is
// not: a run of them (a sparse file's hole) is passed over sixteen at a
// time where the processor has SSE2.
std::size_t ZeroCount(const std::uint8_t* bytes, std::size_t count) {
  std::size_t taken = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  constexpr std::size_t kStep = sizeof(__m128i);
  while (count - taken >= kStep) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + taken));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(block, zero)) != 0xFFFF) break;
    taken += kStep;
  }
#endif
  while (taken < count && bytes[taken] == 0x00) ++taken;
  return taken;
}

// Passes over the 0x00 bytes that follow in the channel's buffer, which a
// line drops, as taking them one by one would.
void SkipZeroBytes(FileChannel& channel) {
  if (!channel.more_data || channel.position >= channel.byte_count) return;
  channel.position = static_cast<std::uint16_t>(
      channel.position +
      ZeroCount(channel.buffer.data() + channel.position, channel.byte_count - channel.position));
}

// Collects the bytes of one line and charges the string space for them 255
// bytes at a time (a stage): every join of a full stage charges the longer
// line while the shorter one is still charged, then gives the shorter one's
// room back, as joining two texts into a new one does. The bytes gather in
// `bytes`, those of the stage under way after the charged ones.
class LineAssembler {
 public:
  LineAssembler(StringSpace& space, std::string& bytes) : space_(space), bytes_(bytes) {
    bytes_.clear();
  }

  void Store(std::uint8_t byte) {
    bytes_.push_back(static_cast<char>(byte));
    if (++staged_count_ == kStagingBytes) Join(/*last=*/false);
  }

  // Room left in the stage before the next join; never 0.
  std::size_t Room() const { return kStagingBytes - staged_count_; }

  // Stores `count` bytes, at most Room(), as Store would one by one.
  void StoreRun(const std::uint8_t* bytes, std::size_t count) {
    bytes_.append(reinterpret_cast<const char*>(bytes), count);
    staged_count_ += count;
    if (staged_count_ == kStagingBytes) Join(/*last=*/false);
  }

  // The room of the whole line; its bytes are in `bytes`.
  TextCharge Finish() {
    Join(/*last=*/true);
    return std::move(charge_);
  }

 private:
  void Join(bool last) {
    // The last join counts one byte more than the staged rest, so a line of
    // 32767 bytes is refused however its bytes fall into the stages.
    const std::size_t counted = charge_.size() + staged_count_ + (last ? 1 : 0);
    if (counted > kMaxTextBytes + 1) RaiseRunError(error::kIllegalFunctionCall);
    if (staged_count_ == 0) return;
    TextCharge longer(space_, charge_.size() + staged_count_);
    charge_ = std::move(longer);
    staged_count_ = 0;
  }

  StringSpace& space_;
  std::string& bytes_;
  std::size_t staged_count_ = 0;  // the last staged_count_ of `bytes_`
  TextCharge charge_;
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
    else SkipZeroBytes(channel);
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
    else SkipZeroBytes(channel);
    StoreOrdinaryBytes(channel, line, kOrdinaryUnderCrRules);
    byte = NextBufferedByte(table, channel);
  }
}

// The one-step read of a line that WholeBufferedLine measured: the same
// bytes consumed before the same charge.
std::optional<TextCharge> TakeWholeLine(ChannelTable& table, FileChannel& channel,
                                        std::string& bytes) {
  const std::optional<std::size_t> length = WholeBufferedLine(channel);
  if (!length) return std::nullopt;
  bytes.assign(reinterpret_cast<const char*>(channel.buffer.data() + channel.position), *length);
  StepPastWholeLine(channel, *length);
  return TextCharge(table.space(), *length);
}

// The length of the line at `at` when it is read in one step by the CR rules
// and lies whole before `end`, its CR and the byte after it (not 0x1A)
// included: shorter than a stage, no byte with a rule of its own.
[[gnu::always_inline]] inline std::optional<std::size_t> OneStepLineAt(const std::uint8_t* data,
                                                                       std::size_t at,
                                                                       std::size_t end) {
  const std::size_t length =
      OrdinaryCount(data + at, std::min(end - at, kStagingBytes), kOrdinaryUnderCrRules);
  const std::size_t line_end = at + length;
  if (length >= kStagingBytes || line_end + 1 >= end || data[line_end] != kCarriageReturn ||
      data[line_end + 1] == kEndOfFileMark) {
    return std::nullopt;
  }
  return length;
}

// Whether `channel` reads by the CR rules and has a byte left in its buffer.
bool HasBufferedCrRuleData(const FileChannel& channel) {
  return channel.more_data && !channel.line_feed_ends_lines &&
         channel.position < channel.byte_count;
}

}  // namespace

std::optional<std::size_t> WholeBufferedLine(const FileChannel& channel) {
  if (!HasBufferedCrRuleData(channel)) return std::nullopt;
  return OneStepLineAt(channel.buffer.data(), channel.position, channel.byte_count);
}

std::size_t MeasureCrLfLines(const FileChannel& channel, std::size_t room,
                             std::span<std::uint16_t> lengths) {
  std::size_t lines = 0;
  if (!HasBufferedCrRuleData(channel)) return lines;
  const std::uint8_t* data = channel.buffer.data();
  const std::size_t start = channel.position;
  // A line with its CR LF must lie whole before `end`: in the buffer's data
  // and in the room.
  const std::size_t end = std::min<std::size_t>(channel.byte_count, start + room);
  std::size_t line_start = start;
  while (lines < lengths.size() && line_start < end) {
    const std::optional<std::size_t> length = OneStepLineAt(data, line_start, end);
    if (!length || data[line_start + *length + 1] != kLineFeed) break;
    lengths[lines++] = static_cast<std::uint16_t>(*length);
    line_start += *length + 2;
  }
  return lines;
}

void StepPastWholeLine(FileChannel& channel, std::size_t length) {
  const std::size_t line_end = channel.position + length;
  channel.position =
      static_cast<std::uint16_t>(line_end + (channel.buffer[line_end + 1] == kLineFeed ? 2 : 1));
}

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

TextCharge ReadLineInto(ChannelTable& table, FileNumber number, std::string& bytes) {
  FileChannel* found = table.FindChannel(number);
  if (found == nullptr) RaiseRunError(error::kBadFileNameOrNumber);
  if (found->IsWriting()) RaiseRunError(error::kInputPastEndOfFile);
  FileChannel& channel = *found;
  if (std::optional<TextCharge> whole = TakeWholeLine(table, channel, bytes)) {
    return std::move(*whole);
  }

  const std::optional<std::uint8_t> first = NextBufferedByte(table, channel);
  if (!first) RaiseRunError(error::kInputPastEndOfFile);
  LineAssembler line(table.space(), bytes);
  if (channel.line_feed_ends_lines) {
    StoreUpToLineFeed(table, channel, first, line);
  } else {
    StoreUpToCarriageReturn(table, channel, first, line);
  }
  return line.Finish();
}

TextLine ReadLine(ChannelTable& table, FileNumber number) {
  std::string bytes;
  TextCharge charge = ReadLineInto(table, number, bytes);
  return {std::move(charge), std::move(bytes)};
}

}  // namespace trovelin
