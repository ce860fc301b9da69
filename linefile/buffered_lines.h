// The copy's fast paths through an input channel's buffer: lines that the
// line rules of linefile/line_reader.h read in one step, measured and
// consumed in place, for CopyLines (linefile/line_copy.h). They make no DOS
// call and raise nothing.
#ifndef TROVELIN_LINEFILE_BUFFERED_LINES_H_
#define TROVELIN_LINEFILE_BUFFERED_LINES_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "linefile/file_channel.h"

namespace trovelin {

// The length of the line at the read position of input channel `channel`
// when the next read is one step: the buffer holds the line whole, its CR
// and the byte after the CR (not 0x1A) included, the line is shorter than
// 255 bytes and holds no byte with a rule of its own (LF, 0x00, 0x1A), and
// the channel reads by the CR rules. Reading that line then consumes its
// bytes and its line end and charges its length once, with no DOS call.
// Nothing when the next line is not such a one. Consumes nothing.
std::optional<std::size_t> WholeBufferedLine(const FileChannel& channel);

// Consumes the line of `length` bytes that WholeBufferedLine measured at the
// read position, with its CR and an LF right after it.
void StepPastWholeLine(FileChannel& channel, std::size_t length);

// The lines from the read position of input channel `channel` on that
// WholeBufferedLine would measure one after the other and that each end in
// CR LF, as many as lie whole within `room` bytes and as `lengths` has
// entries for: their bytes stand in the buffer exactly as WriteLine would
// write them. `lengths` receives the length of each line in turn; the
// result is how many. Consumes nothing.
std::size_t MeasureCrLfLines(const FileChannel& channel, std::size_t room,
                             std::span<std::uint16_t> lengths);

}  // namespace trovelin

#endif  // TROVELIN_LINEFILE_BUFFERED_LINES_H_
