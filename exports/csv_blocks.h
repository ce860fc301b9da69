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
// else six shifts. Likewise the set bits of a mask are counted by POPCNT
// where the processor has it, else by their bytes' counts. kPortable takes
// neither instruction, nor SSE2.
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
// chunk are sorted once, when the scan comes to it; a record is then read
// for its wanted columns (CsvColumns) with a few bit operations a chunk and
// no look at the bytes: the chunk's separators counted by their bits, and
// only those that begin or end a wanted field looked for.
#ifndef TROVELIN_EXPORTS_CSV_BLOCKS_H_
#define TROVELIN_EXPORTS_CSV_BLOCKS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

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

// The set bits of `bits`, and the place of the one of rank `rank` (from 0,
// the lowest first; `bits` has more than `rank`): by their bytes' counts,
// without the popcount instruction, which not every x86-64 has.
std::size_t CountCsvBits(std::uint64_t bits);
std::size_t SelectCsvBit(std::uint64_t bits, std::size_t rank);

// The columns that a record is read for, rising, and where the block scan
// found their fields in the last record it read.
class CsvColumns {
 public:
  struct Span {
    std::size_t from = 0;
    std::size_t to = 0;  // one past the last byte
  };

  CsvColumns() = default;
  explicit CsvColumns(std::vector<std::size_t> columns);

  const std::vector<std::size_t>& columns() const { return columns_; }
  // Of the last record read: whether it has the field of column `index`,
  // and that field's bytes, quotes and all.
  bool Has(std::size_t index) const { return columns_[index] <= separators_; }
  Span span(std::size_t index) const {
    const std::size_t column = columns_[index];
    return {column == 0 ? start_ : places_[column] + 1,
            column < separators_ ? places_[column + 1] : end_};
  }

 private:
  friend class CsvBlockScan;
  // The `count` (at most 64) bits of ordinals_ from `first` on: bit j set
  // when the separator `first + j` of a record bounds a column's field.
  [[gnu::always_inline]] inline std::uint64_t Bounds(std::size_t first, std::size_t count) const;

  std::vector<std::size_t> columns_;
  // Bit k: the k-th separator of a record (from 1) begins or ends the field
  // of a column; two words of nothing after the last.
  std::vector<std::uint64_t> ordinals_;
  std::size_t past_ = 0;  // no separator from this one on bounds a field
  // The place of each separator that bounds a field, by its ordinal.
  std::vector<std::size_t> places_;
  // The last record: its first byte, its separators, its line end.
  std::size_t start_ = 0;
  std::size_t separators_ = 0;
  std::size_t end_ = 0;
};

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
  Stop Next(std::size_t& at);
  // The record from where the scan is, up to its line end, for `columns`:
  // the separators of a chunk counted by their bits, and only those that
  // bound a column's field looked for. kLineEnd with the line end in `at`,
  // the record's separators in `separators` and the columns' fields in
  // `columns`; or kIrregular or kBlockEnd as Next.
  Stop Record(CsvColumns& columns, std::size_t& separators, std::size_t& at);
  // Passes over any stop before `to` (the LF of a CR LF that ends a record);
  // `to` is at most one byte past the last stop given.
  void SkipTo(std::size_t to);

  // The line breaks inside quotes before the last stop given (a CR LF
  // counts once).
  std::size_t quoted_line_breaks() const { return quoted_line_breaks_; }

 private:
  // The stops of the chunk not yet given or passed. The two masks lie
  // apart: loaded as one wide word right after their stores (as a compiler
  // may do), they would wait for the stores to reach the cache.
  struct Chunk {
    std::uint64_t separators = 0;
    std::size_t base = 0;  // the chunk's first byte
    std::uint64_t line_ends = 0;
  };

  // Record, the separators counted by the popcount instruction or by the
  // bytes' counts.
  Stop RecordCounting(CsvColumns& columns, std::size_t& separators, std::size_t& at);
  template <bool kCountInstruction>
  [[gnu::always_inline]] inline Stop RecordBy(CsvColumns& columns, std::size_t& separators,
                                              std::size_t& at);
  // Counts the quoted line breaks of the chunk at the bits `through`.
  void CountBreaks(std::uint64_t through);
  // Goes on to the next chunk: false, with the stop to give, when the scan
  // cannot (an irregular byte or the block's end ended this one).
  [[gnu::always_inline]] inline bool Advance(Stop& stop);
  // The bytes of the chunk at `chunk_.base`, sorted.
  struct ChunkBytes {
    CsvByteMasks masks;
    std::uint64_t valid = ~std::uint64_t{0};  // the bits of bytes in the block
    std::size_t left = 0;                     // the block's bytes from the chunk's first
  };

  // Sorts the chunk at `chunk_.base` into the masks below, the quoted
  // stretches by one way or the other.
  void LoadChunk();
  void LoadChunkMultiplying();
  void LoadChunkShifting();
  [[gnu::always_inline]] inline ChunkBytes SortChunk() const;
  [[gnu::always_inline]] inline void FinishChunk(const ChunkBytes& sorted, std::uint64_t inside);

  const char* data_ = nullptr;
  std::size_t size_ = 0;
  char separator_ = ',';
  CsvByteSorting sorting_ = CsvByteSorting::kFastest;
  bool multiply_ = false;              // the prefix XOR by carry-less multiplication
  bool count_by_instruction_ = false;  // popcount
  bool started_ = false;
  Chunk chunk_;
  std::size_t from_ = 0;      // where the next stop is looked for
  std::uint64_t breaks_ = 0;  // quoted line breaks of the chunk not yet counted
  // After this chunk's stops: kSeparator to go on to the next chunk, else
  // kIrregular or kBlockEnd to give.
  Stop after_chunk_ = Stop::kSeparator;
  // How the loaded chunk ended.
  std::uint64_t inside_ = 0;          // all ones: inside quotes
  std::uint64_t after_boundary_ = 1;  // 1: at a separator or line end (or the scan's start)
  std::uint64_t after_closing_ = 0;   // 1: at a closing quote
  std::size_t quoted_line_breaks_ = 0;
};

}  // namespace trovelin

#endif  // TROVELIN_EXPORTS_CSV_BLOCKS_H_
