#include "linefile/line_copy.h"

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "errors/error_address.h"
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

// One line moved from `from`'s buffer into `to`'s: the steps of the loop in
// CopyLines for a line that needs no DOS call. False, with nothing done,
// for any other line.
bool MoveBufferedLine(ChannelTable& table, const CopyChannels& channels, const CopySites& sites,
                      std::vector<TextCharge>& kept) {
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
  TextCharge charge(table.space(), *length);
  kept.push_back(std::move(charge));
  std::uint8_t* room = to.buffer.data() + to.position;
  if (*length != 0) std::memcpy(room, line, *length);
  room[*length] = kCarriageReturn;
  room[*length + 1] = kLineFeed;
  to.position = static_cast<std::uint16_t>(to.position + *length + 2);
  return true;
}

}  // namespace

void CopyLines(ChannelTable& table, FileNumber from, FileNumber to, const CopySites& sites,
               std::vector<TextCharge>& kept) {
  std::string bytes;  // the bytes of a line that goes through the steps
  // Only a failure, which ends the copy, changes the channels.
  const CopyChannels channels = ChannelsOfCopy(table, from, to);
  for (;;) {
    if (channels.from != nullptr) {
      while (MoveBufferedLine(table, channels, sites, kept)) {
      }
    }
    EnterCallSite(sites.at_end);
    if (AtEndOfFile(table, from) != 0) return;
    EnterCallSite(sites.read);
    kept.push_back(ReadLineInto(table, from, bytes));
    EnterCallSite(sites.write);
    WriteLine(table, to, bytes);
  }
}

}  // namespace trovelin
