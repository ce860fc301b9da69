#include "linefile/line_copy.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "errors/error_address.h"
#include "linefile/buffered_lines.h"
#include "linefile/channel_io.h"
#include "linefile/line_reader.h"
#include "linefile/line_writer.h"

namespace trovelin {
namespace {

// The channels of a copy when both are what the copy's steps accept;
// otherwise null, and the steps themselves raise what they raise.
struct CopyChannels {
  FileChannel* from = nullptr;
  FileChannel* to = nullptr;
};

CopyChannels ChannelsOfCopy(ChannelTable& table, FileNumber from, FileNumber to) {
  if (to < kLowestFileNumber || to > kHighestFileNumber) return {};
  FileChannel* input = table.FindChannel(from);
  FileChannel* output = table.FindChannel(to);
  if (input == nullptr || input->IsWriting() || output == nullptr || !output->IsWriting() ||
      output->is_character_device) {
    return {};
  }
  return {input, output};
}

// The lines at `from`'s read position that end in CR LF and fit in the room
// left in `to`'s buffer, moved from buffer to buffer in one copy: each is a
// line that MoveBufferedLine would move, and the bytes it puts in `to` are
// the bytes that stand in `from`. False, with nothing done, when there is
// no such line.
bool MoveCrLfLines(ChannelTable& table, const CopyChannels& channels, const CopySites& sites,
                   KeptRoom& kept, LineWatch* watch, std::size_t& number) {
  FileChannel& from = *channels.from;
  FileChannel& to = *channels.to;
  std::array<std::uint16_t, 64> lengths{};
  const std::size_t lines =
      MeasureCrLfLines(from, static_cast<std::size_t>(to.buffer_size - to.position), lengths);
  if (lines == 0) return false;
  // The read's site names a charge that fails; each line of the loop enters
  // it before its charge, and nothing reads it between them.
  EnterCallSite(sites.read);
  StringSpace& space = table.space();
  std::size_t charged = 0;  // the lines charged, from the first
  std::size_t moved = 0;    // their bytes
  const char* first = reinterpret_cast<const char*>(from.buffer.data() + from.position);
  while (charged < lines && space.HasRoomForText(lengths[charged])) {
    kept.Add(space, lengths[charged]);
    if (watch != nullptr) watch->Look(number + charged, {first + moved, lengths[charged]});
    moved += std::size_t{lengths[charged]} + 2;
    ++charged;
  }
  number += charged;
  std::memcpy(to.buffer.data() + to.position, from.buffer.data() + from.position, moved);
  to.position = static_cast<std::uint16_t>(to.position + moved);
  from.position = static_cast<std::uint16_t>(from.position + moved);
  if (charged < lines) {
    // As in the loop: the lines before it written, this one consumed, then
    // its charge fails.
    from.position = static_cast<std::uint16_t>(from.position + lengths[charged] + 2);
    space.ChargeText(lengths[charged]);  // raises 14
  }
  return true;
}

// One line moved from `from`'s buffer into `to`'s: the steps of the loop in
// CopyLines for a line that needs no DOS call. False, with nothing done,
// for any other line.
bool MoveBufferedLine(ChannelTable& table, const CopyChannels& channels, const CopySites& sites,
                      KeptRoom& kept, LineWatch* watch, std::size_t& number) {
  FileChannel& from = *channels.from;
  FileChannel& to = *channels.to;
  // A line read in one step has bytes before the end of the data: the end
  // test would answer 0 without a call.
  const std::optional<std::size_t> length = WholeBufferedLine(from);
  if (!length || *length + 2 > static_cast<std::size_t>(to.buffer_size - to.position)) {
    return false;
  }
  // Only the site entered last is ever read back, and the charge is the one
  // step here that can fail: it names the read, as in the loop. The next
  // line or the end test enters its own site.
  EnterCallSite(sites.read);
  const std::uint8_t* line = from.buffer.data() + from.position;
  StepPastWholeLine(from, *length);
  kept.Add(table.space(), *length);
  if (watch != nullptr)
    watch->Look(number, std::string_view(reinterpret_cast<const char*>(line), *length));
  ++number;
  std::uint8_t* room = to.buffer.data() + to.position;
  if (*length != 0) std::memcpy(room, line, *length);
  room[*length] = kCarriageReturn;
  room[*length + 1] = kLineFeed;
  to.position = static_cast<std::uint16_t>(to.position + *length + 2);
  return true;
}

}  // namespace

void CopyLines(ChannelTable& table, FileNumber from, FileNumber to, const CopySites& sites,
               KeptRoom& kept, LineWatch* watch) {
  std::string bytes;       // the bytes of a line that goes through the steps
  std::size_t number = 0;  // of the next line
  // Only a failure, which ends the copy, changes the channels.
  const CopyChannels channels = ChannelsOfCopy(table, from, to);
  for (;;) {
    if (channels.from != nullptr) {
      while (MoveCrLfLines(table, channels, sites, kept, watch, number) ||
             MoveBufferedLine(table, channels, sites, kept, watch, number)) {
      }
    }
    EnterCallSite(sites.at_end);
    if (AtEndOfFile(table, from) != 0) return;
    EnterCallSite(sites.read);
    kept.Add(ReadLineInto(table, from, bytes));
    if (watch != nullptr) watch->Look(number, bytes);
    ++number;
    EnterCallSite(sites.write);
    WriteLine(table, to, bytes);
  }
}

}  // namespace trovelin
