// CsvBlockScan: the separators and line ends of a CSV block that lie
// outside quotes, found 64 bytes at a time, for the CSV reader's way
// through the fields of a record that lies whole in one block.
//
// The bytes are sorted into bit masks (bit i for the byte at i): with SSE2
// sixteen at a time where the build has it, else one at a time (the portable
// path, which every build keeps, and which a scan may be asked to take).
// The quoted stretches are the prefix XOR of the quote mask, every quote
// taken as opening or closing: a '""' inside quotes closes and opens again.
//
// That reading is the CSV reader's (exports/csv_reader.h) only while the
// bytes follow the plain rules, and the scan stops (kIrregular) before any
// stop that may differ from the reader's, at
// - a quote that opens where no field begins (a '"' inside an unquoted
//   field is a byte of it),
// - a byte other than a quote, the separator or a line end right after a
//   closing quote (a lax export's `"a"b`),
// - a 0x1A byte (DOS's end-of-file mark, which the reader drops at the end
//   of the data).
// A scan begins at the start of a field outside quotes.
#ifndef TROVELIN_EXPORTS_CSV_BLOCKS_H_
#define TROVELIN_EXPORTS_CSV_BLOCKS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace trovelin {

inline constexpr std::size_t kCsvChunk = 64;

// Which way the bytes are sorted into masks.
enum class CsvByteSorting : std::uint8_t {
  kFastest,   // SSE2 where the build has it, else portable
  kPortable,  // one byte at a time
};

// The bytes of one chunk of kCsvChunk bytes that the scan looks for.
struct CsvByteMasks {
  std::uint64_t quotes = 0;
  std::uint64_t separators = 0;
  std::uint64_t carriage_returns = 0;
  std::uint64_t line_feeds = 0;
  std::uint64_t marks = 0;  // 0x1A
};

// Sorts the kCsvChunk bytes at `bytes` (all readable).
CsvByteMasks SortCsvBytes(const char* bytes, char separator, CsvByteSorting sorting);

// The bytes inside quotes, the opening quotes included, of a chunk whose
// quote bits are `quotes`, for a chunk that begins inside quotes when
// `inside_at_start`.
std::uint64_t QuotedStretches(std::uint64_t quotes, bool inside_at_start);

class CsvBlockScan {
 public:
  enum class Stop : std::uint8_t {
    kSeparator,
    kLineEnd,    // CR or LF
    kIrregular,  // see above: the reader must read on byte by byte
    kBlockEnd,   // no stop before the end of the block
  };

  // A scan of `block` from `at`, the start of a field outside quotes.
  void Start(std::string_view block, std::size_t at, char separator, CsvByteSorting sorting);
  // True when the scan is of `block` and goes on from `at`: the stops
  // before `at` have been given or skipped.
  bool Continues(std::string_view block, std::size_t at) const {
    return block.data() == block_.data() && block.size() == block_.size() && from_ == at &&
           started_;
  }
  // Forgets the scan: Continues is false until the next Start.
  void Forget() { started_ = false; }

  // The next stop from where the scan is: its position in `at`.
  Stop Next(std::size_t& at) {
    // A stop of the chunk with nothing irregular before it: the common
    // case, inline.
    if (stops_ != 0) {
      const auto bit = static_cast<std::size_t>(__builtin_ctzll(stops_));
      const std::uint64_t before = (std::uint64_t{1} << bit) - 1;
      if ((irregular_ & before) == 0) {
        const bool line_end = ((line_ends_ >> bit) & 1) != 0;
        stops_ &= stops_ - 1;
        at = base_ + bit;
        if ((breaks_ & before) != 0) CountBreaksBefore(at);
        from_ = at + 1;
        return line_end ? Stop::kLineEnd : Stop::kSeparator;
      }
    }
    return NextAfterChunk(at);
  }
  // Passes over up to `count` separators (at least 1) without giving them:
  // kSeparator at the last of them, or kLineEnd at a line end before it
  // (`passed`: the separators before the line end), or kIrregular or
  // kBlockEnd as Next.
  Stop PassSeparators(std::size_t count, std::size_t& passed, std::size_t& at);
  // Passes over any stop before `to` (the LF of a CR LF that ends a record);
  // `to` is at most one byte past the last stop given.
  void SkipTo(std::size_t to);

  // The line breaks inside quotes before the last stop given (a CR LF
  // counts once).
  std::size_t quoted_line_breaks() const { return quoted_line_breaks_; }

 private:
  // Next where the chunk has no plain stop left.
  Stop NextAfterChunk(std::size_t& at);
  // Sorts the chunk at `base_` into the masks below.
  void LoadChunk();
  // Counts the quoted line breaks before `at` of the chunk.
  void CountBreaksBefore(std::size_t at);

  std::string_view block_;
  char separator_ = ',';
  CsvByteSorting sorting_ = CsvByteSorting::kFastest;
  bool started_ = false;
  std::size_t base_ = 0;         // the chunk's first byte
  std::size_t from_ = 0;         // where the next stop is looked for
  std::uint64_t stops_ = 0;      // of the chunk, those not yet given
  std::uint64_t line_ends_ = 0;  // of the chunk's stops, the line ends
  std::uint64_t irregular_ = 0;  // of the chunk
  std::uint64_t breaks_ = 0;     // quoted line breaks of the chunk not yet counted
  bool loaded_ = false;
  // How the chunk before the loaded one ended.
  bool inside_ = false;         // inside quotes
  bool after_boundary_ = true;  // at a separator or line end (or the scan's start)
  bool after_closing_ = false;  // at a closing quote
  std::size_t quoted_line_breaks_ = 0;
};

}  // namespace trovelin

#endif  // TROVELIN_EXPORTS_CSV_BLOCKS_H_
