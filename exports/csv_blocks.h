// CsvBlockScan: the separators and line ends of a CSV block that lie
// outside quotes, found 64 bytes at a time, for the CSV reader's way
// through the fields of a record that lies whole in one block.
//
// The bytes are sorted into bit masks (bit i for the byte at i): with SSE2
// sixteen at a time where the build has it, else one at a time (the portable
// path, which every build keeps, and which a scan may be asked to take).
// The quoted stretches are the prefix XOR of the quote mask, every quote
// taken as opening or closing: a '""' inside quotes closes and opens again.
// Where the processor multiplies without carries (PCLMULQDQ, looked for
// when the program runs), that prefix XOR is one multiplication by all ones;
// else six shifts.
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
// A scan begins at the start of a field outside quotes. The stops of a
// chunk are sorted once, when the scan comes to it; a stop is then given,
// or a run of separators passed over by their count, with a few bit
// operations and no look at the bytes.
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
  kPortable,  // one byte at a time, the prefix XOR by shifts
};

// The bytes of one chunk of kCsvChunk bytes that the scan looks for.
struct CsvByteMasks {
  std::uint64_t quotes = 0;
  std::uint64_t separators = 0;
  std::uint64_t line_ends = 0;  // CR or LF
  std::uint64_t marks = 0;      // 0x1A
};

// Sorts the kCsvChunk bytes at `bytes` (all readable).
CsvByteMasks SortCsvBytes(const char* bytes, char separator, CsvByteSorting sorting);

// The bytes inside quotes, the opening quotes included, of a chunk whose
// quote bits are `quotes`, for a chunk that begins inside quotes when
// `inside_at_start`; by `sorting`'s way (kFastest: the multiplication where
// the processor has it).
std::uint64_t QuotedStretches(std::uint64_t quotes, bool inside_at_start,
                              CsvByteSorting sorting = CsvByteSorting::kPortable);

// The set bits of `bits` (without the popcount instruction, which not
// every x86-64 has).
inline std::size_t CountCsvBits(std::uint64_t bits) {
  bits = bits - ((bits >> 1) & 0x5555555555555555ULL);
  bits = (bits & 0x3333333333333333ULL) + ((bits >> 2) & 0x3333333333333333ULL);
  bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<std::size_t>((bits * 0x0101010101010101ULL) >> 56);
}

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
    return started_ && from_ == at && block.data() == data_ && block.size() == size_;
  }
  // Forgets the scan: Continues is false until the next Start.
  void Forget() { started_ = false; }

  // The next stop from where the scan is: its position in `at`.
  Stop Next(std::size_t& at) {
    Chunk chunk = chunk_;
    const Stop stop = NextIn(chunk, at);
    Keep(chunk, stop, at);
    return stop;
  }
  // Passes over up to `count` separators (at least 1) without giving them:
  // kSeparator at the last of them, or kLineEnd at a line end before it
  // (`passed`: the separators before the line end), or kIrregular or
  // kBlockEnd as Next.
  Stop PassSeparators(std::size_t count, std::size_t& passed, std::size_t& at) {
    Chunk chunk = chunk_;
    const Stop stop = PassIn(chunk, count, passed, at);
    Keep(chunk, stop, at);
    return stop;
  }
  // The fields of the record from where the scan is, up to its line end:
  // `keep(field, from, to)` for each field wanted, its bytes [from, to)
  // (false: the scan is given up, as kIrregular). The fields wanted are
  // `columns[0 .. count)`, rising, or every field where `every`;
  // those between them are passed over by their count. kLineEnd with the
  // line end in `at` and the record's last field in `field`, or kIrregular
  // or kBlockEnd as Next.
  template <class KeepField>
  Stop Record(bool every, const std::size_t* columns, std::size_t count, std::size_t& field,
              std::size_t& at, KeepField&& keep) {
    Chunk chunk = chunk_;
    std::size_t from = from_;
    field = 0;
    Stop stop = Stop::kIrregular;
    for (std::size_t i = 0;; ++i) {
      if (!every) {
        const std::size_t column = i < count ? columns[i] : static_cast<std::size_t>(-1);
        if (column > field) {
          std::size_t passed = 0;
          stop = PassIn(chunk, column - field, passed, at);
          if (stop != Stop::kSeparator) {
            field += passed;
            break;
          }
          field = column;
          from = at + 1;
        }
      }
      stop = NextIn(chunk, at);
      if (stop != Stop::kSeparator && stop != Stop::kLineEnd) break;
      if (!keep(field, from, at)) {
        stop = Stop::kIrregular;
        break;
      }
      if (stop == Stop::kLineEnd) break;
      ++field;
      from = at + 1;
    }
    Keep(chunk, stop, at);
    return stop;
  }
  // Passes over any stop before `to` (the LF of a CR LF that ends a record);
  // `to` is at most one byte past the last stop given.
  void SkipTo(std::size_t to);

  // The line breaks inside quotes before the last stop given (a CR LF
  // counts once).
  std::size_t quoted_line_breaks() const { return quoted_line_breaks_; }

 private:
  // The stops of the chunk not yet given or passed.
  struct Chunk {
    std::uint64_t separators = 0;
    std::uint64_t line_ends = 0;
    std::size_t base = 0;  // the chunk's first byte
  };

  // The steps of a scan on a copy of the chunk's stops, which the compiler
  // keeps in registers; Keep stores it back.
  Stop NextIn(Chunk& chunk, std::size_t& at) {
    for (;;) {
      const std::uint64_t stops = chunk.separators | chunk.line_ends;
      if (stops != 0) return Give(chunk, stops & (0 - stops), at);
      Stop stop = Stop::kSeparator;
      if (!Advance(chunk, stop)) return stop;
    }
  }
  Stop PassIn(Chunk& chunk, std::size_t count, std::size_t& passed, std::size_t& at) {
    passed = 0;
    for (;;) {
      const std::uint64_t line_end = chunk.line_ends & (0 - chunk.line_ends);
      // The chunk's separators before its first line end.
      const std::uint64_t separators =
          line_end == 0 ? chunk.separators : chunk.separators & (line_end - 1);
      const std::size_t here = CountCsvBits(separators);
      if (passed + here >= count) {
        std::uint64_t left = separators;
        for (std::size_t i = passed + 1; i < count; ++i) left &= left - 1;
        passed = count;
        return Give(chunk, left & (0 - left), at);
      }
      passed += here;
      if (line_end != 0) return Give(chunk, line_end, at);
      Stop stop = Stop::kSeparator;
      if (!Advance(chunk, stop)) return stop;
    }
  }
  // Gives the stop at the bit `stop` of the chunk; the stops before it are
  // passed over.
  Stop Give(Chunk& chunk, std::uint64_t stop, std::size_t& at) {
    const bool line_end = (chunk.line_ends & stop) != 0;
    const std::uint64_t through = stop | (stop - 1);
    chunk.separators &= ~through;
    chunk.line_ends &= ~through;
    at = chunk.base + static_cast<std::size_t>(__builtin_ctzll(stop));
    if ((breaks_ & through) != 0) CountBreaks(through);
    return line_end ? Stop::kLineEnd : Stop::kSeparator;
  }
  bool Advance(Chunk& chunk, Stop& stop) {
    chunk_ = chunk;
    const bool advanced = NextChunk(stop);
    chunk = chunk_;
    return advanced;
  }
  void Keep(const Chunk& chunk, Stop stop, std::size_t at) {
    chunk_ = chunk;
    if (stop == Stop::kSeparator || stop == Stop::kLineEnd) from_ = at + 1;
  }
  // Counts the quoted line breaks of the chunk that `bits` covers.
  void CountBreaks(std::uint64_t bits);
  // Goes on to the next chunk: false, with the stop to give, when the scan
  // cannot (an irregular byte or the block's end ended this one).
  bool NextChunk(Stop& stop);
  // Sorts the chunk at `chunk_.base` into the masks below.
  void LoadChunk();
  template <bool kMultiply>
  void LoadChunkBy();

  const char* data_ = nullptr;
  std::size_t size_ = 0;
  char separator_ = ',';
  CsvByteSorting sorting_ = CsvByteSorting::kFastest;
  bool multiply_ = false;  // the prefix XOR by carry-less multiplication
  bool started_ = false;
  Chunk chunk_;
  std::size_t from_ = 0;      // where the next stop is looked for
  std::uint64_t breaks_ = 0;  // quoted line breaks of the chunk not yet counted
  // After this chunk's stops: kSeparator to go on to the next chunk, else
  // kIrregular or kBlockEnd to give.
  Stop after_chunk_ = Stop::kSeparator;
  // How the loaded chunk ended.
  bool inside_ = false;         // inside quotes
  bool after_boundary_ = true;  // at a separator or line end (or the scan's start)
  bool after_closing_ = false;  // at a closing quote
  std::size_t quoted_line_breaks_ = 0;
};

}  // namespace trovelin

#endif  // TROVELIN_EXPORTS_CSV_BLOCKS_H_
