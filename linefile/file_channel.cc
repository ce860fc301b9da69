/*
 * Sizes a channel's byte buffer and its string-space block from one constructor argument.
 */
#include "linefile/file_channel.h"

namespace trovelin {

FileChannel::FileChannel(StringSpace& space, std::uint16_t buffer_bytes)
    : buffer_size(buffer_bytes), space_(space), block_buffer_bytes_(buffer_bytes) {
  space_.TakeBlock(block_buffer_bytes_);
  buffer.resize(buffer_bytes);
}

// Gives back the privately kept size, so later changes to buffer_size cannot unbalance it.
FileChannel::~FileChannel() { space_.GiveBackBlock(block_buffer_bytes_); }

}  // namespace trovelin
