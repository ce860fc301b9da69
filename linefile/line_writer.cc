#include "linefile/line_writer.h"

#include "errors/run_error.h"
#include "linefile/channel_io.h"

namespace trovelin {
namespace {

FileChannel& WritableChannel(ChannelTable& table, FileNumber number) {
  if (number < kLowestFileNumber || number > kHighestFileNumber) {
    RaiseRunError(error::kBadFileNameOrNumber);
  }
  FileChannel* channel = table.FindChannel(number);
  if (channel == nullptr) RaiseRunError(error::kBadFileNameOrNumber);
  if (!channel->IsWriting()) RaiseRunError(error::kBadFileMode);
  return *channel;
}

void PutText(ChannelTable& table, FileChannel& channel, ByteView text) {
  // The width is 255 on every channel: no limit, so no line end is put in
  // and no text is split.
  PutBytes(table, channel, text);
}

}  // namespace

void WriteText(ChannelTable& table, FileNumber number, ByteView text) {
  PutText(table, WritableChannel(table, number), text);
}

void WriteLine(ChannelTable& table, FileNumber number, ByteView text) {
  FileChannel& channel = WritableChannel(table, number);
  PutText(table, channel, text);
  PutBytes(table, channel, "\r\n");
  if (channel.is_character_device) FlushBuffer(table, channel);
}

}  // namespace trovelin
