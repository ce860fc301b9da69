// Copying the lines of one channel into another, as the copy passes of a run
// do: every line read is written out at once with its line end, and only its
// room in the string space is kept.
#ifndef TROVELIN_LINEFILE_LINE_COPY_H_
#define TROVELIN_LINEFILE_LINE_COPY_H_

#include <cstdint>

#include "linefile/channel_table.h"
#include "text/kept_room.h"

namespace trovelin {

// The call sites that the steps of a copy enter (errors/error_address.h),
// so that a failure names the step it came from.
struct CopySites {
  std::uint16_t at_end = 0;  // the test for the end of the input
  std::uint16_t read = 0;    // the read of a line
  std::uint16_t write = 0;   // the write of that line
};

// Copies the lines of input channel `from` into output channel `to` up to
// the end of `from`'s data, keeping the room of each line read in `kept`.
// It does exactly what this loop does, with the same DOS calls, charges and
// failures in the same order:
//
//   for (;;) {
//     EnterCallSite(sites.at_end);
//     if (AtEndOfFile(table, from) != 0) break;
//     EnterCallSite(sites.read);
//     kept.Add(ReadLineInto(table, from, bytes));
//     EnterCallSite(sites.write);
//     WriteLine(table, to, bytes);
//   }
//
// A line that is read in one step (WholeBufferedLine) and that fits in the
// room left in `to`'s buffer, line end included, on a channel that is not a
// character device, goes from buffer to buffer: no DOS call is due for it.
void CopyLines(ChannelTable& table, FileNumber from, FileNumber to, const CopySites& sites,
               KeptRoom& kept);

}  // namespace trovelin

#endif  // TROVELIN_LINEFILE_LINE_COPY_H_
