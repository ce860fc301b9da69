#include "exports/csv_blocks.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace trovelin {
namespace {

constexpr char kQuote = '"';
constexpr char kEndOfFileMark = '\x1A';
constexpr std::uint64_t kAll = ~std::uint64_t{0};

// The bits from `from` (0 to 64) upward.
std::uint64_t BitsFrom(std::size_t from) { return from >= 64 ? 0 : kAll << from; }

// The set bits of `bits` (without the popcount instruction, which not
// every x86-64 has).
int CountBits(std::uint64_t bits) {
  bits = bits - ((bits >> 1) & 0x5555555555555555ULL);
  bits = (bits & 0x3333333333333333ULL) + ((bits >> 2) & 0x3333333333333333ULL);
  bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<int>((bits * 0x0101010101010101ULL) >> 56);
}

CsvByteMasks SortPortably(const char* bytes, char separator) {
  CsvByteMasks masks;
  for (std::size_t i = 0; i < kCsvChunk; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    const char c = bytes[i];
    if (c == kQuote) masks.quotes |= bit;
    if (c == separator) masks.separators |= bit;
    if (c == '\r') masks.carriage_returns |= bit;
    if (c == '\n') masks.line_feeds |= bit;
    if (c == kEndOfFileMark) masks.marks |= bit;
  }
  return masks;
}

#if defined(__SSE2__)
std::uint64_t Matches(__m128i bytes, __m128i wanted) {
  return static_cast<std::uint64_t>(
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted))));
}

CsvByteMasks SortSixteenAtATime(const char* bytes, char separator) {
  const __m128i quote = _mm_set1_epi8(kQuote);
  const __m128i separator_byte = _mm_set1_epi8(separator);
  const __m128i carriage_return = _mm_set1_epi8('\r');
  const __m128i line_feed = _mm_set1_epi8('\n');
  const __m128i mark = _mm_set1_epi8(kEndOfFileMark);
  CsvByteMasks masks;
  for (std::size_t part = 0; part < 4; ++part) {
    const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + part * 16));
    const auto shift = static_cast<int>(part * 16);
    masks.quotes |= Matches(sixteen, quote) << shift;
    masks.separators |= Matches(sixteen, separator_byte) << shift;
    masks.carriage_returns |= Matches(sixteen, carriage_return) << shift;
    masks.line_feeds |= Matches(sixteen, line_feed) << shift;
    masks.marks |= Matches(sixteen, mark) << shift;
  }
  return masks;
}
#endif

}  // namespace

CsvByteMasks SortCsvBytes(const char* bytes, char separator, CsvByteSorting sorting) {
#if defined(__SSE2__)
  if (sorting == CsvByteSorting::kFastest) return SortSixteenAtATime(bytes, separator);
#else
  (void)sorting;
#endif
  return SortPortably(bytes, separator);
}

std::uint64_t QuotedStretches(std::uint64_t quotes, bool inside_at_start) {
  // Bit i of the prefix XOR is the XOR of the quote bits 0 to i: set from an
  // opening quote up to the byte before its closing one.
  std::uint64_t inside = quotes;
  for (int shift = 1; shift < 64; shift *= 2) inside ^= inside << shift;
  return inside_at_start ? ~inside : inside;
}

void CsvBlockScan::Start(std::string_view block, std::size_t at, char separator,
                         CsvByteSorting sorting) {
  block_ = block;
  separator_ = separator;
  sorting_ = sorting;
  started_ = true;
  base_ = at;
  from_ = at;
  loaded_ = false;
  stops_ = 0;
  irregular_ = 0;
  breaks_ = 0;
  inside_ = false;
  after_boundary_ = true;
  after_closing_ = false;
  quoted_line_breaks_ = 0;
}

void CsvBlockScan::LoadChunk() {
  const std::size_t left = block_.size() - base_;
  const char* bytes = block_.data() + base_;
  char padded[kCsvChunk];
  std::uint64_t valid = kAll;
  if (left < kCsvChunk) {
    std::memset(padded, 0, sizeof padded);
    std::memcpy(padded, bytes, left);
    bytes = padded;
    valid = (std::uint64_t{1} << left) - 1;
  }
  const CsvByteMasks masks = SortCsvBytes(bytes, separator_, sorting_);
  const std::uint64_t quotes = masks.quotes & valid;
  const std::uint64_t line_feeds = masks.line_feeds & valid;
  const std::uint64_t carriage_returns = masks.carriage_returns & valid;
  const std::uint64_t inside = QuotedStretches(quotes, inside_) & valid;
  const std::uint64_t opening = quotes & inside;
  const std::uint64_t closing = quotes & ~inside;
  const std::uint64_t structural =
      ((masks.separators | line_feeds | carriage_returns) & valid) & ~inside;
  const std::uint64_t after_boundary = (structural << 1) | (after_boundary_ ? 1 : 0);
  const std::uint64_t after_closing = (closing << 1) | (after_closing_ ? 1 : 0);
  std::uint64_t irregular = opening & ~(after_boundary | after_closing);
  irregular |= after_closing & valid & ~(quotes | structural);
  irregular |= masks.marks & valid;
  // A CR inside quotes is a line break of its own unless an LF follows it.
  const bool next_is_line_feed = left > kCsvChunk && block_[base_ + kCsvChunk] == '\n';
  const std::uint64_t followed_by_line_feed =
      (line_feeds >> 1) | (next_is_line_feed ? std::uint64_t{1} << 63 : 0);
  const std::uint64_t breaks = (line_feeds | (carriage_returns & ~followed_by_line_feed)) & inside;
  const std::uint64_t unseen = BitsFrom(from_ > base_ ? from_ - base_ : 0);
  stops_ = structural & unseen;
  line_ends_ = (line_feeds | carriage_returns) & ~inside;
  irregular_ = irregular & unseen;
  breaks_ = breaks & unseen;
  const std::uint64_t last = std::uint64_t{1} << ((left < kCsvChunk ? left : kCsvChunk) - 1);
  inside_ = (inside & last) != 0;
  after_boundary_ = (structural & last) != 0;
  after_closing_ = (closing & last) != 0;
  loaded_ = true;
}

void CsvBlockScan::CountBreaksBefore(std::size_t at) {
  if (breaks_ == 0) return;
  const std::uint64_t before = ~BitsFrom(at - base_);
  quoted_line_breaks_ += static_cast<std::size_t>(CountBits(breaks_ & before));
  breaks_ &= ~before;
}

CsvBlockScan::Stop CsvBlockScan::NextAfterChunk(std::size_t& at) {
  for (;;) {
    if (!loaded_) {
      if (base_ >= block_.size()) return Stop::kBlockEnd;
      LoadChunk();
    }
    if (stops_ != 0) {
      const auto bit = static_cast<std::size_t>(__builtin_ctzll(stops_));
      if ((irregular_ & ~BitsFrom(bit)) != 0) return Stop::kIrregular;
      const bool line_end = ((line_ends_ >> bit) & 1) != 0;
      stops_ &= stops_ - 1;
      at = base_ + bit;
      CountBreaksBefore(at);
      from_ = at + 1;
      return line_end ? Stop::kLineEnd : Stop::kSeparator;
    }
    if (irregular_ != 0) return Stop::kIrregular;
    quoted_line_breaks_ += static_cast<std::size_t>(CountBits(breaks_));
    breaks_ = 0;
    base_ += kCsvChunk;
    loaded_ = false;
  }
}

CsvBlockScan::Stop CsvBlockScan::PassSeparators(std::size_t count, std::size_t& passed,
                                                std::size_t& at) {
  passed = 0;
  for (;;) {
    if (!loaded_) {
      if (base_ >= block_.size()) return Stop::kBlockEnd;
      LoadChunk();
    }
    const std::uint64_t line_ends = stops_ & line_ends_;
    // The separators of the chunk before its first line end.
    std::uint64_t separators = stops_ & ~line_ends_;
    if (line_ends != 0) separators &= (line_ends & (0 - line_ends)) - 1;
    const auto here = static_cast<std::size_t>(CountBits(separators));
    std::uint64_t last = 0;  // the stop where this ends, if in the chunk
    bool line_end = false;
    if (passed + here >= count) {
      for (std::size_t i = passed + 1; i < count; ++i) separators &= separators - 1;
      last = separators & (0 - separators);
      passed = count;
    } else if (line_ends != 0) {
      last = line_ends & (0 - line_ends);
      passed += here;
      line_end = true;
    }
    if (last == 0) {
      // No end in the chunk: all its separators passed.
      if (irregular_ != 0) return Stop::kIrregular;
      passed += here;
      quoted_line_breaks_ += static_cast<std::size_t>(CountBits(breaks_));
      breaks_ = 0;
      stops_ = 0;
      base_ += kCsvChunk;
      loaded_ = false;
      continue;
    }
    if ((irregular_ & (last - 1)) != 0) return Stop::kIrregular;
    const auto bit = static_cast<std::size_t>(__builtin_ctzll(last));
    stops_ &= ~(last | (last - 1));
    at = base_ + bit;
    CountBreaksBefore(at);
    from_ = at + 1;
    return line_end ? Stop::kLineEnd : Stop::kSeparator;
  }
}

void CsvBlockScan::SkipTo(std::size_t to) {
  if (to <= from_) return;
  if (loaded_) stops_ &= BitsFrom(to - base_);
  from_ = to;
}

}  // namespace trovelin
