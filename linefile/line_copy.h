// Copying the lines of one channel into another, as the copy passes of a run
// do: every line read is written out at once with its line end, and only its
// room in the string space is kept.
#ifndef TROVELIN_LINEFILE_LINE_COPY_H_
#define TROVELIN_LINEFILE_LINE_COPY_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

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

// What a copy shows of the lines it copies to one who wants to know of
// some: the lines that begin with one of `first_bytes`, each with its
// number in the copy (from 0), as the copy reads them.
class LineWatch {
 public:
  explicit LineWatch(std::string_view first_bytes) {
    for (const char byte : first_bytes) wanted_[static_cast<unsigned char>(byte)] = true;
  }
  LineWatch(const LineWatch&) = delete;
  LineWatch& operator=(const LineWatch&) = delete;
  virtual ~LineWatch() = default;

  // A line read; `line` is valid only during the call.
  virtual void Seen(std::size_t number, std::string_view line) = 0;

  // Shows line `number` when it is one of those wanted.
  // Inline, and one look-up a line: the copy shows it every line.
  void Look(std::size_t number, std::string_view line) {
    if (!line.empty() && wanted_[static_cast<unsigned char>(line.front())]) Seen(number, line);
  }

 private:
  std::array<bool, 256> wanted_{};  // by first byte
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
// Each line read is shown to `watch`, when there is one, before it is
// written.
void CopyLines(ChannelTable& table, FileNumber from, FileNumber to, const CopySites& sites,
               KeptRoom& kept, LineWatch* watch = nullptr);

}  // namespace trovelin

#endif  // TROVELIN_LINEFILE_LINE_COPY_H_
