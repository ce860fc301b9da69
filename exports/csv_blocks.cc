#include "exports/csv_blocks.h"

#include <array>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// x86-64 processors may have PCLMULQDQ and POPCNT, asked at run time.
#if defined(__x86_64__)
#include <wmmintrin.h>
#define TROVELIN_X86_FEATURES 1
#endif

namespace trovelin {
namespace {

constexpr char kQuote = '"';
constexpr char kEndOfFileMark = '\x1A';
constexpr std::uint64_t kAll = ~std::uint64_t{0};

// The bits from `from` (0 to 64) upward.
std::uint64_t BitsFrom(std::size_t from) { return from >= 64 ? 0 : kAll << from; }

// For each byte and rank r (below 8), the place of the byte's bit of rank r
// (the lowest first); 8 where the byte has no such bit.
constexpr auto kSelectInByte = [] {
  std::array<std::uint8_t, std::size_t{256} * 8> places{};
  for (std::size_t byte = 0; byte < 256; ++byte) {
    std::size_t rank = 0;
    for (std::size_t bit = 0; bit < 8; ++bit) {
      if (((byte >> bit) & 1) != 0) places[byte * 8 + rank++] = static_cast<std::uint8_t>(bit);
    }
    for (; rank < 8; ++rank) places[byte * 8 + rank] = 8;
  }
  return places;
}();

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;

// Byte i: the set bits of byte i of `bits`.
[[gnu::always_inline]] inline std::uint64_t ByteCounts(std::uint64_t bits) {
  bits = bits - ((bits >> 1) & 0x5555555555555555ULL);
  bits = (bits & 0x3333333333333333ULL) + ((bits >> 2) & 0x3333333333333333ULL);
  return (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
}

[[gnu::always_inline]] inline CsvByteMasks SortPortably(const char* bytes, char separator) {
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

[[gnu::always_inline]] inline CsvByteMasks SortSixteenAtATime(const char* bytes, char separator) {
  const __m128i quote = _mm_set1_epi8(kQuote);
  const __m128i separator_byte = _mm_set1_epi8(separator);
  const __m128i carriage_return = _mm_set1_epi8('\r');
  const __m128i line_feed = _mm_set1_epi8('\n');
  const __m128i mark = _mm_set1_epi8(kEndOfFileMark);
  CsvByteMasks masks;
  __m128i any_mark = _mm_setzero_si128();
#pragma GCC unroll 4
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

#if defined(TROVELIN_X86_FEATURES)
// Bit i of the product of `bits` and all ones, without carries, is the XOR
// of bits 0 to i.
[[gnu::target("sse2,pclmul"), gnu::always_inline]] inline std::uint64_t PrefixXorByMultiplying(
    std::uint64_t bits) {
  const __m128i product =
      _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(bits)), _mm_set1_epi8(-1), 0);
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(product));
}

[[gnu::target("sse2,pclmul")]] std::uint64_t PrefixXorMultiplied(std::uint64_t bits) {
  return PrefixXorByMultiplying(bits);
}

bool CanMultiply() {
  static const bool can = __builtin_cpu_supports("pclmul") != 0;
  return can;
}
#endif

bool Multiplies(CsvByteSorting sorting) {
#if defined(TROVELIN_X86_FEATURES)
  return sorting == CsvByteSorting::kFastest && CanMultiply();
#else
  (void)sorting;
  return false;
#endif
}

[[gnu::always_inline]] inline CsvByteMasks SortedBy(const char* bytes, char separator,
                                                    CsvByteSorting sorting) {
#if defined(__SSE2__)
  if (sorting == CsvByteSorting::kFastest) return SortSixteenAtATime(bytes, separator);
#else
  (void)sorting;
#endif
  return SortPortably(bytes, separator);
}

[[gnu::always_inline]] inline std::size_t CountBits(std::uint64_t bits) {
  return static_cast<std::size_t>((ByteCounts(bits) * kOnes) >> 56);
}

[[gnu::always_inline]] inline std::size_t SelectBit(std::uint64_t bits, std::size_t rank) {
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  // Byte i: the set bits of bytes 0 to i (at most 64: no carry between
  // bytes).
  const std::uint64_t sums = ByteCounts(bits) * kOnes;
  // The high bit of each byte whose sum is at most `rank`: the bytes before
  // the one that holds the bit, all eight compared by one subtraction.
  const std::uint64_t before = (((rank * kOnes) | kHighs) - sums) & kHighs;
  const auto byte = static_cast<std::size_t>(((before >> 7) * kOnes) >> 56);
  const std::size_t place = byte * 8;
  const auto below = static_cast<std::size_t>(((sums << 8) >> place) & 0xFF);
  return place + kSelectInByte[((bits >> place) & 0xFF) * 8 + (rank - below)];
}

// SelectBit as a call of its own: inlined into a record's walk, its bytes'
// counts would be made for every chunk, whether a select comes or not.
[[gnu::noinline]] std::size_t SelectApart(std::uint64_t bits, std::size_t rank) {
  return SelectBit(bits, rank);
}

// The set bits of `bits` by the popcount instruction where the caller is
// built for it (kInstruction), else by the bytes' counts.
template <bool kInstruction>
[[gnu::always_inline]] inline std::size_t CountBitsBy(std::uint64_t bits) {
  if constexpr (kInstruction) {
    return static_cast<std::size_t>(__builtin_popcountll(bits));
  } else {
    return CountBits(bits);
  }
}

bool CanCount() {
#if defined(TROVELIN_X86_FEATURES)
  static const bool can = __builtin_cpu_supports("popcnt") != 0;
  return can;
#else
  return false;
#endif
}

}  // namespace

std::size_t CountCsvBits(std::uint64_t bits) { return CountBits(bits); }

std::size_t SelectCsvBit(std::uint64_t bits, std::size_t rank) { return SelectBit(bits, rank); }

CsvColumns::CsvColumns(std::vector<std::size_t> columns) : columns_(std::move(columns)) {
  std::size_t top = 0;  // the highest ordinal that bounds a field
  for (const std::size_t column : columns_) top = column + 1 > top ? column + 1 : top;
  ordinals_.assign(top / 64 + 3, 0);
  for (const std::size_t column : columns_) {
    for (const std::size_t ordinal : {column, column + 1}) {
      if (ordinal > 0) ordinals_[ordinal / 64] |= std::uint64_t{1} << (ordinal % 64);
    }
  }
  past_ = top + 1;
  places_.assign(top + 1, 0);
}

std::uint64_t CsvColumns::Bounds(std::size_t first, std::size_t count) const {
  if (first >= past_) return 0;
  const std::size_t word = first / 64;
  const std::size_t shift = first % 64;
  const std::uint64_t bits =
      (ordinals_[word] >> shift) | ((ordinals_[word + 1] << 1) << (63 - shift));
  return count >= 64 ? bits : bits & ((std::uint64_t{1} << count) - 1);
}

CsvByteMasks SortCsvBytes(const char* bytes, char separator, CsvByteSorting sorting) {
  return SortedBy(bytes, separator, sorting);
}

std::uint64_t QuotedStretches(std::uint64_t quotes, bool inside_at_start, CsvByteSorting sorting) {
  // Bit i of the prefix XOR is the XOR of the quote bits 0 to i: set from an
  // opening quote up to the byte before its closing one.
#if defined(TROVELIN_X86_FEATURES)
  const std::uint64_t inside =
      Multiplies(sorting) ? PrefixXorMultiplied(quotes) : PrefixXorByShifts(quotes);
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
  count_by_instruction_ = sorting == CsvByteSorting::kFastest && CanCount();
  started_ = true;
  chunk_ = Chunk{0, at, 0};
  from_ = at;
  breaks_ = 0;
  inside_ = 0;
  after_boundary_ = 1;
  after_closing_ = 0;
  quoted_line_breaks_ = 0;
  after_chunk_ = Stop::kBlockEnd;
  if (at < size_) LoadChunk();
}

void CsvBlockScan::LoadChunk() {
#if defined(TROVELIN_X86_FEATURES)
  if (multiply_) {
    LoadChunkMultiplying();
    return;
  }
#endif
  LoadChunkShifting();
}

#if defined(TROVELIN_X86_FEATURES)
[[gnu::target("sse2,pclmul")]] void CsvBlockScan::LoadChunkMultiplying() {
  const ChunkBytes bytes = SortChunk();
  FinishChunk(bytes, PrefixXorByMultiplying(bytes.masks.quotes));
}
#endif

void CsvBlockScan::LoadChunkShifting() {
  const ChunkBytes bytes = SortChunk();
  FinishChunk(bytes, PrefixXorByShifts(bytes.masks.quotes));
}

CsvBlockScan::ChunkBytes CsvBlockScan::SortChunk() const {
  ChunkBytes sorted;
  sorted.left = size_ - chunk_.base;
  const char* bytes = data_ + chunk_.base;
  if (sorted.left >= kCsvChunk) {
    sorted.masks = SortedBy(bytes, separator_, sorting_);
    return sorted;
  }
  // The block's last bytes, the rest of the chunk left out.
  char padded[kCsvChunk] = {};
  std::memcpy(padded, bytes, sorted.left);
  sorted.masks = SortedBy(padded, separator_, sorting_);
  sorted.valid = (std::uint64_t{1} << sorted.left) - 1;
  sorted.masks.quotes &= sorted.valid;
  sorted.masks.separators &= sorted.valid;
  sorted.masks.line_ends &= sorted.valid;
  sorted.masks.marks &= sorted.valid;
  return sorted;
}

void CsvBlockScan::FinishChunk(const ChunkBytes& sorted, std::uint64_t inside) {
  const CsvByteMasks& masks = sorted.masks;
  const std::uint64_t valid = sorted.valid;
  inside = (inside ^ inside_) & valid;
  const std::uint64_t opening = masks.quotes & inside;
  const std::uint64_t closing = masks.quotes & ~inside;
  const std::uint64_t structural = (masks.separators | masks.line_ends) & ~inside;
  const std::uint64_t after_boundary = (structural << 1) | after_boundary_;
  const std::uint64_t after_closing = (closing << 1) | after_closing_;
  std::uint64_t irregular = opening & ~(after_boundary | after_closing);
  irregular |= after_closing & valid & ~(masks.quotes | structural);
  irregular |= masks.marks;
  // The stops from where the scan is (past the LF of a CR LF that SkipTo
  // passed) up to the first irregular byte.
  std::uint64_t keep = from_ > chunk_.base ? BitsFrom(from_ - chunk_.base) : kAll;
  if (irregular != 0) {
    keep &= (irregular & (0 - irregular)) - 1;
    after_chunk_ = Stop::kIrregular;
  } else {
    after_chunk_ = sorted.left <= kCsvChunk ? Stop::kBlockEnd : Stop::kSeparator;
  }
  chunk_.separators = masks.separators & structural & keep;
  chunk_.line_ends = masks.line_ends & structural & keep;
  // A CR inside quotes is a line break of its own unless an LF follows it.
  std::uint64_t breaks = masks.line_ends & inside & keep;
  for (std::uint64_t rest = breaks; rest != 0; rest &= rest - 1) {
    const std::size_t at = chunk_.base + static_cast<std::size_t>(__builtin_ctzll(rest));
    if (data_[at] == '\r' && at + 1 < size_ && data_[at + 1] == '\n') {
      breaks &= ~(rest & (0 - rest));
    }
  }
  breaks_ = breaks;
  // How the chunk ends, for the next one (after a chunk cut by the block's
  // end, no chunk of the block follows).
  inside_ = 0 - (inside >> 63);
  after_boundary_ = structural >> 63;
  after_closing_ = closing >> 63;
}

void CsvBlockScan::CountBreaks(std::uint64_t through) {
  if ((breaks_ & through) == 0) return;
  quoted_line_breaks_ += CountCsvBits(breaks_ & through);
  breaks_ &= ~through;
}

bool CsvBlockScan::Advance(Stop& stop) {
  if (after_chunk_ != Stop::kSeparator) {
    stop = after_chunk_;
    return false;
  }
  if (breaks_ != 0) {
    quoted_line_breaks_ += CountCsvBits(breaks_);
    breaks_ = 0;
  }
  chunk_.base += kCsvChunk;
  LoadChunk();
  return true;
}

// The walks below hold the chunk's stops in locals, which the compiler
// keeps in registers, and store them back when they give a stop.
CsvBlockScan::Stop CsvBlockScan::Next(std::size_t& at) {
  std::uint64_t separators = chunk_.separators;
  std::uint64_t line_ends = chunk_.line_ends;
  for (;;) {
    const std::uint64_t stops = separators | line_ends;
    if (stops != 0) {
      const std::uint64_t stop = stops & (0 - stops);
      const std::uint64_t through = stop | (stop - 1);
      chunk_.separators = separators & ~through;
      chunk_.line_ends = line_ends & ~through;
      at = chunk_.base + static_cast<std::size_t>(__builtin_ctzll(stop));
      from_ = at + 1;
      CountBreaks(through);
      return (line_ends & stop) != 0 ? Stop::kLineEnd : Stop::kSeparator;
    }
    chunk_.separators = 0;
    chunk_.line_ends = 0;
    Stop stop = Stop::kSeparator;
    if (!Advance(stop)) return stop;
    separators = chunk_.separators;
    line_ends = chunk_.line_ends;
  }
}

CsvBlockScan::Stop CsvBlockScan::Record(CsvColumns& columns, std::size_t& separators,
                                        std::size_t& at) {
#if defined(TROVELIN_X86_FEATURES)
  if (count_by_instruction_) return RecordCounting(columns, separators, at);
#endif
  return RecordBy<false>(columns, separators, at);
}

#if defined(TROVELIN_X86_FEATURES)
[[gnu::target("popcnt")]] CsvBlockScan::Stop CsvBlockScan::RecordCounting(CsvColumns& columns,
                                                                          std::size_t& separators,
                                                                          std::size_t& at) {
  return RecordBy<true>(columns, separators, at);
}
#endif

template <bool kCountInstruction>
CsvBlockScan::Stop CsvBlockScan::RecordBy(CsvColumns& columns, std::size_t& separators,
                                          std::size_t& at) {
  const std::size_t start = from_;
  std::size_t* const places = columns.places_.data();
  std::uint64_t chunk_separators = chunk_.separators;
  std::uint64_t line_ends = chunk_.line_ends;
  std::size_t base = chunk_.base;
  std::size_t passed = 0;
  for (;;) {
    const std::uint64_t line_end = line_ends & (0 - line_ends);
    // The chunk's separators before its first line end, counted; of them,
    // only those that bound a column's field are looked for.
    const std::uint64_t here = line_end == 0 ? chunk_separators : chunk_separators & (line_end - 1);
    const std::size_t count = CountBitsBy<kCountInstruction>(here);
    // Walked in rising order: a separator right after the last one found
    // is the lowest left; one further on is selected by its rank (from the
    // chunk's, so that the selects need not wait for each other).
    std::uint64_t rest = here;
    std::size_t rank = 0;  // of the lowest bit of `rest` among the chunk's
    for (std::uint64_t bounds = columns.Bounds(passed + 1, count); bounds != 0;
         bounds &= bounds - 1) {
      const auto wanted = static_cast<std::size_t>(__builtin_ctzll(bounds));
      const std::size_t place = wanted == rank ? static_cast<std::size_t>(__builtin_ctzll(rest))
                                               : SelectApart(here, wanted);
      places[passed + 1 + wanted] = base + place;
      rest = here & ((kAll << 1) << place);
      rank = wanted + 1;
    }
    passed += count;
    if (line_end != 0) {
      const std::uint64_t through = line_end | (line_end - 1);
      chunk_.separators = chunk_separators & ~through;
      chunk_.line_ends = line_ends & ~through;
      at = base + static_cast<std::size_t>(__builtin_ctzll(line_end));
      from_ = at + 1;
      CountBreaks(through);
      break;
    }
    chunk_.separators = 0;
    chunk_.line_ends = 0;
    Stop stop = Stop::kSeparator;
    if (!Advance(stop)) return stop;
    chunk_separators = chunk_.separators;
    line_ends = chunk_.line_ends;
    base = chunk_.base;
  }
  separators = passed;
  columns.start_ = start;
  columns.separators_ = passed;
  columns.end_ = at;
  return Stop::kLineEnd;
}

void CsvBlockScan::SkipTo(std::size_t to) {
  if (to <= from_) return;
  const std::uint64_t through = ~BitsFrom(to - chunk_.base);
  chunk_.separators &= ~through;
  chunk_.line_ends &= ~through;
  from_ = to;
}

}  // namespace trovelin
