// Reading text lines from an input channel.
//
// Line rules: a CR ends a line, and an LF right after it is swallowed with
// it. An LF does not end a line; a CR directly after an LF (in the same
// line) is data. Bytes 0x00 are dropped. The data of a file end at its
// physical end or at its first 0x1A, which is never consumed. A channel
// whose file has LF line ends and no CR (FileChannel::line_feed_ends_lines)
// ends its lines with LF alone; its other rules are the same.
#ifndef TROVELIN_LINEFILE_LINE_READER_H_
#define TROVELIN_LINEFILE_LINE_READER_H_

#include <cstdint>
#include <string>

#include "linefile/channel_table.h"
#include "text/text_charge.h"
#include "text/text_line.h"

namespace trovelin {

// -1 when input channel `number` has no byte left before the end of its
// data, else 0. Consumes nothing. Raises 52 for a number without a channel
// and 54 for a channel open for output or append.
std::int16_t AtEndOfFile(ChannelTable& table, FileNumber number);

// The next line of input channel `number`, without its line end. Raises 52
// for a number without a channel, 62 for a channel open for output or
// append and when no byte is left, 5 for a line of 32767 bytes or more, and
// 14 when the string space cannot hold the line being assembled; the bytes
// read up to a failure are consumed.
TextLine ReadLine(ChannelTable& table, FileNumber number);

// ReadLine for a line that is written out and not kept: the line's bytes go
// into `bytes` (its old contents replaced; its memory used again from line
// to line), and what is kept is the line's room in the string space, taken
// and given back as ReadLine's TextLine would. On a failure `bytes` holds
// nothing of use.
TextCharge ReadLineInto(ChannelTable& table, FileNumber number, std::string& bytes);

}  // namespace trovelin

#endif  // TROVELIN_LINEFILE_LINE_READER_H_
