// Writing texts and lines to an output or append channel. Every line ends
// with CR LF; nothing else is ever added. Bytes reach DOS only when the
// channel's buffer is full and a further byte arrives, and when the channel
// is closed: in blocks of exactly the buffer size and a shorter last one.
#ifndef TROVELIN_LINEFILE_LINE_WRITER_H_
#define TROVELIN_LINEFILE_LINE_WRITER_H_

#include "linefile/channel_table.h"
#include "text/text_line.h"

namespace trovelin {

// Appends the bytes of `text`, unchanged and with no line end, to channel
// `number`. Raises 52 for a number outside 1 to 255 or without a channel,
// 54 for a channel open for input; a flush of the full buffer raises by the
// DOS failure rule (70, 75) or the short-write rule (61).
void WriteText(ChannelTable& table, FileNumber number, ByteView text);

// As WriteText, then CR LF. A character device gets its byte at once.
void WriteLine(ChannelTable& table, FileNumber number, ByteView text);

}  // namespace trovelin

#endif  // TROVELIN_LINEFILE_LINE_WRITER_H_
