#include "exports/csv_blocks.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <wmmintrin.h>
#define TROVELIN_CARRYLESS 1
#endif

namespace trovelin {
namespace {

constexpr char kQuote = '"';
constexpr char kEndOfFileMark = '\x1A';
constexpr std::uint64_t kAll = ~std::uint64_t{0};

// The bits from `from` (0 to 64) upward.
std::uint64_t BitsFrom(std::size_t from) { return from >= 64 ? 0 : kAll << from; }

CsvByteMasks SortPortably(const char* bytes, char separator) {
  CsvByteMasks masks;
  for (std::size_t i = 0; i < kCsvChunk; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    const char c = bytes[i];
    if (c == kQuote) masks.quotes |= bit;
    if (c == separator) masks.separators |= bit;
    if (c == '\r' || c == '\n') masks.line_ends |= bit;
    if (c == kEndOfFileMark) masks.marks |= bit;
  }
  return masks;
}

#if defined(__SSE2__)
std::uint64_t Bits(__m128i matches, int shift) {
  return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(matches))) << shift;
}

CsvByteMasks SortSixteenAtATime(const char* bytes, char separator) {
  const __m128i quote = _mm_set1_epi8(kQuote);
  const __m128i separator_byte = _mm_set1_epi8(separator);
  const __m128i carriage_return = _mm_set1_epi8('\r');
  const __m128i line_feed = _mm_set1_epi8('\n');
  const __m128i mark = _mm_set1_epi8(kEndOfFileMark);
  CsvByteMasks masks;
  __m128i any_mark = _mm_setzero_si128();
  for (std::size_t part = 0; part < 4; ++part) {
    const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + part * 16));
    const auto shift = static_cast<int>(part * 16);
    masks.quotes |= Bits(_mm_cmpeq_epi8(sixteen, quote), shift);
    masks.separators |= Bits(_mm_cmpeq_epi8(sixteen, separator_byte), shift);
    masks.line_ends |= Bits(
        _mm_or_si128(_mm_cmpeq_epi8(sixteen, carriage_return), _mm_cmpeq_epi8(sixteen, line_feed)),
        shift);
    any_mark = _mm_or_si128(any_mark, _mm_cmpeq_epi8(sixteen, mark));
  }
  // A 0x1A is rare: its bits are sorted only where the chunk has one.
  if (_mm_movemask_epi8(any_mark) != 0) {
    for (std::size_t part = 0; part < 4; ++part) {
      const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + part * 16));
      masks.marks |= Bits(_mm_cmpeq_epi8(sixteen, mark), static_cast<int>(part * 16));
    }
  }
  return masks;
}
#endif

std::uint64_t PrefixXorByShifts(std::uint64_t bits) {
  for (int shift = 1; shift < 64; shift *= 2) bits ^= bits << shift;
  return bits;
}

#if defined(TROVELIN_CARRYLESS)
// Bit i of the product of `bits` and all ones, without carries, is the XOR
// of bits 0 to i.
__attribute__((target("sse2,pclmul"))) std::uint64_t PrefixXorByMultiplying(std::uint64_t bits) {
  const __m128i product =
      _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(bits)), _mm_set1_epi8(-1), 0);
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(product));
}

bool CanMultiply() {
  static const bool can = __builtin_cpu_supports("pclmul") != 0;
  return can;
}
#endif

bool Multiplies(CsvByteSorting sorting) {
#if defined(TROVELIN_CARRYLESS)
  return sorting == CsvByteSorting::kFastest && CanMultiply();
#else
  (void)sorting;
  return false;
#endif
}

// The chunk's masks, the bytes past `valid` left out.
CsvByteMasks Sorted(const char* bytes, char separator, CsvByteSorting sorting,
                    std::uint64_t valid) {
  CsvByteMasks masks = SortCsvBytes(bytes, separator, sorting);
  masks.quotes &= valid;
  masks.separators &= valid;
  masks.line_ends &= valid;
  masks.marks &= valid;
  return masks;
}

}  // namespace

CsvByteMasks SortCsvBytes(const char* bytes, char separator, CsvByteSorting sorting) {
#if defined(__SSE2__)
  if (sorting == CsvByteSorting::kFastest) return SortSixteenAtATime(bytes, separator);
#else
  (void)sorting;
#endif
  return SortPortably(bytes, separator);
}

std::uint64_t QuotedStretches(std::uint64_t quotes, bool inside_at_start, CsvByteSorting sorting) {
  // Bit i of the prefix XOR is the XOR of the quote bits 0 to i: set from an
  // opening quote up to the byte before its closing one.
#if defined(TROVELIN_CARRYLESS)
  const std::uint64_t inside =
      Multiplies(sorting) ? PrefixXorByMultiplying(quotes) : PrefixXorByShifts(quotes);
#else
  (void)sorting;
  const std::uint64_t inside = PrefixXorByShifts(quotes);
#endif
  return inside_at_start ? ~inside : inside;
}

void CsvBlockScan::Start(std::string_view block, std::size_t at, char separator,
                         CsvByteSorting sorting) {
  data_ = block.data();
  size_ = block.size();
  separator_ = separator;
  sorting_ = sorting;
  multiply_ = Multiplies(sorting);
  started_ = true;
  chunk_ = Chunk{0, 0, at};
  from_ = at;
  breaks_ = 0;
  inside_ = false;
  after_boundary_ = true;
  after_closing_ = false;
  quoted_line_breaks_ = 0;
  after_chunk_ = Stop::kBlockEnd;
  if (at < size_) LoadChunk();
}

void CsvBlockScan::LoadChunk() {
#if defined(TROVELIN_CARRYLESS)
  if (multiply_) {
    LoadChunkBy<true>();
    return;
  }
#endif
  LoadChunkBy<false>();
}

template <bool kMultiply>
void CsvBlockScan::LoadChunkBy() {
  const std::size_t left = size_ - chunk_.base;
  const char* bytes = data_ + chunk_.base;
  char padded[kCsvChunk];
  std::uint64_t valid = kAll;
  if (left < kCsvChunk) {
    std::memset(padded, 0, sizeof padded);
    std::memcpy(padded, bytes, left);
    bytes = padded;
    valid = (std::uint64_t{1} << left) - 1;
  }
  const CsvByteMasks masks = Sorted(bytes, separator_, sorting_, valid);
  std::uint64_t inside = 0;
#if defined(TROVELIN_CARRYLESS)
  if constexpr (kMultiply) {
    inside = PrefixXorByMultiplying(masks.quotes);
  } else {
    inside = PrefixXorByShifts(masks.quotes);
  }
#else
  inside = PrefixXorByShifts(masks.quotes);
#endif
  if (inside_) inside = ~inside;
  inside &= valid;
  const std::uint64_t opening = masks.quotes & inside;
  const std::uint64_t closing = masks.quotes & ~inside;
  const std::uint64_t structural = (masks.separators | masks.line_ends) & ~inside;
  const std::uint64_t after_boundary = (structural << 1) | (after_boundary_ ? 1 : 0);
  const std::uint64_t after_closing = (closing << 1) | (after_closing_ ? 1 : 0);
  std::uint64_t irregular = opening & ~(after_boundary | after_closing);
  irregular |= after_closing & valid & ~(masks.quotes | structural);
  irregular |= masks.marks;
  // The stops from where the scan is (past the LF of a CR LF that SkipTo
  // passed) up to the first irregular byte.
  std::uint64_t keep = BitsFrom(from_ > chunk_.base ? from_ - chunk_.base : 0);
  if (irregular != 0) {
    keep &= (irregular & (0 - irregular)) - 1;
    after_chunk_ = Stop::kIrregular;
  } else {
    after_chunk_ = left <= kCsvChunk ? Stop::kBlockEnd : Stop::kSeparator;
  }
  chunk_.separators = masks.separators & structural & keep;
  chunk_.line_ends = masks.line_ends & structural & keep;
  // A CR inside quotes is a line break of its own unless an LF follows it.
  std::uint64_t breaks = masks.line_ends & inside & keep;
  for (std::uint64_t rest = breaks; rest != 0; rest &= rest - 1) {
    const std::size_t at = chunk_.base + static_cast<std::size_t>(__builtin_ctzll(rest));
    if (data_[at] == '\r' && at + 1 < size_ && data_[at + 1] == '\n')
      breaks &= ~(rest & (0 - rest));
  }
  breaks_ = breaks;
  const std::uint64_t last = std::uint64_t{1} << ((left < kCsvChunk ? left : kCsvChunk) - 1);
  inside_ = (inside & last) != 0;
  after_boundary_ = (structural & last) != 0;
  after_closing_ = (closing & last) != 0;
}

bool CsvBlockScan::NextChunk(Stop& stop) {
  if (after_chunk_ != Stop::kSeparator) {
    stop = after_chunk_;
    return false;
  }
  quoted_line_breaks_ += CountCsvBits(breaks_);
  breaks_ = 0;
  chunk_.base += kCsvChunk;
  LoadChunk();
  return true;
}

void CsvBlockScan::CountBreaks(std::uint64_t bits) {
  quoted_line_breaks_ += CountCsvBits(breaks_ & bits);
  breaks_ &= ~bits;
}

void CsvBlockScan::SkipTo(std::size_t to) {
  if (to <= from_) return;
  const std::uint64_t through = ~BitsFrom(to - chunk_.base);
  chunk_.separators &= ~through;
  chunk_.line_ends &= ~through;
  from_ = to;
}

}  // namespace trovelin
