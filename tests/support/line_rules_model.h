// The line rules of input files, written once more on their own and apart
// from the line reader, and a check of the real reader against them.
//
// Nothing here depends on a test framework, so that the fuzzers can use it.
#ifndef TROVELIN_TESTS_SUPPORT_LINE_RULES_MODEL_H_
#define TROVELIN_TESTS_SUPPORT_LINE_RULES_MODEL_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trovelin {

// The lines that a file of `file_bytes` holds, in order and without their
// line ends, whatever their length:
// - the data end at the first 0x1A, or at the end of the bytes;
// - a CR ends a line, and an LF right after it belongs to that line end;
// - an LF stays in the line; after an LF, a run of LFs stays in the line,
//   and a CR that ends the run is kept as data;
// - 0x00 is left out of the line, but it is a byte read all the same: a CR
//   after an LF and a 0x00 ends the line;
// - a last line without a line end counts; nothing after the last line end
//   does. No data at all: no line.
// With `as_run_file` (the address book and the contact list, which the run
// looks through at their opening), data that hold an LF and no CR are read
// with LF as the line end instead: each LF ends a line, 0x00 is left out,
// and the rules above on the end of the data and the last line hold.
std::vector<std::string> ModelLines(std::string_view file_bytes, bool as_run_file = false);

// Whether a run file of `file_bytes` is read with LF as the line end.
bool ModelHasLineFeedEnds(std::string_view file_bytes);

// Whether `file_bytes` hold a byte other than 0x1A after their first 0x1A:
// data that the line rules never read.
bool ModelHasDataAfterMark(std::string_view file_bytes);

// Reads `file_bytes` with the real reader: a SplitReadDos that returns
// `read_sizes` bytes per read holds the file, ChannelTable::OpenChannel
// opens it as number 1 for input on a StringSpace of `capacity` bytes, and
// AtEndOfFile and ReadLine take it to its end. Gives back an empty string
// when the reader agreed with ModelLines and with these rules, otherwise a
// description of the first disagreement:
// - AtEndOfFile gives the same twice in a row: 0 while a model line is
//   left, -1 after the last; ReadLine then raises 62.
// - Each line delivered is the next model line, at most 32766 bytes long,
//   without 0x00 and 0x1A.
// - A model line of 32767 bytes or more raises 5, or 14 when the string
//   space could not even hold two lines of 32767 bytes beside the channel's
//   block. A shorter one is delivered when two copies of it fit beside the
//   block, raises 14 when two copies of it 512 bytes shorter do not, and
//   may do either in between (the reader assembles a line in pieces).
// - No other RunError is raised, no read starts after the first 0x1A, no
//   read follows a read of no byte (but the one that starts again at the
//   file's start), and once the channels are closed the string space is
//   empty again.
// With `as_run_file`, the channel is opened as the book and the contact
// list are (ChannelTable::LookThroughInput right after the opening): the
// look reads the whole file once, up to a read of no byte, before the
// reading starts again at the file's start; its answers must be
// ModelHasLineFeedEnds, the offset of the first 0x1A with the count of the
// bytes after it, and ModelHasDataAfterMark; the lines those of ModelLines
// with `as_run_file`.
std::string CheckReaderAgainstModel(std::string_view file_bytes,
                                    const std::vector<std::uint16_t>& read_sizes,
                                    std::uint32_t capacity, bool as_run_file = false);

}  // namespace trovelin

#endif  // TROVELIN_TESTS_SUPPORT_LINE_RULES_MODEL_H_
