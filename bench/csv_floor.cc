// The yardstick of bench/prepare.sh: the least work of reading a CSV export
// by the quoting rules of the prepare step, records and fields counted and
// nothing else kept.
//
// The rules: a field is quoted when it begins with '"'; inside quotes '""'
// is one '"', and separators and line breaks are bytes of the field; bytes
// after the closing quote belong to the field, and a '"' inside a field that
// does not begin with one is a byte. A record ends at CR, LF or CR LF outside
// quotes; a record of no byte but separators (an empty line) is not counted.
// A 0x1A byte counts as a byte of its field.
//
// The bytes are looked at 64 at a time, in four loads of sixteen with SSE2
// (one at a time where SSE2 is missing): the quote bits give the quoted
// stretches by their prefix XOR, every quote counted as opening or closing.
// That reading holds while each opening quote begins a field or follows a
// closing one (the second of '""'); a stretch of 64 bytes where it does not
// is read one byte at a time by the rules above.
//
// Usage: csv_floor FILE [SEPARATOR]; prints "RECORDS records, FIELDS fields".
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::size_t kChunk = 64;
constexpr std::size_t kReadBytes = std::size_t{1} << 16;

struct Masks {
  std::uint64_t quotes = 0;
  std::uint64_t separators = 0;
  std::uint64_t line_ends = 0;
};

#if defined(__SSE2__)
std::uint64_t Equal16(__m128i bytes, char wanted) {
  const int bits = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(wanted)));
  return static_cast<std::uint64_t>(static_cast<unsigned>(bits));
}

Masks Classify(const unsigned char* bytes, char separator) {
  Masks masks;
  for (std::size_t part = 0; part < 4; ++part) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + part * 16));
    const auto shift = static_cast<int>(part * 16);
    masks.quotes |= Equal16(chunk, '"') << shift;
    masks.separators |= Equal16(chunk, separator) << shift;
    masks.line_ends |= (Equal16(chunk, '\r') | Equal16(chunk, '\n')) << shift;
  }
  return masks;
}
#else
Masks Classify(const unsigned char* bytes, char separator) {
  Masks masks;
  for (std::size_t i = 0; i < kChunk; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (bytes[i] == '"') masks.quotes |= bit;
    if (bytes[i] == static_cast<unsigned char>(separator)) masks.separators |= bit;
    if (bytes[i] == '\r' || bytes[i] == '\n') masks.line_ends |= bit;
  }
  return masks;
}
#endif

std::uint64_t PrefixXor(std::uint64_t bits) {
  for (int shift = 1; shift < 64; shift *= 2) bits ^= bits << shift;
  return bits;
}

// Bits from `from` (0..64) upward.
std::uint64_t From(unsigned from) { return from >= 64 ? 0 : ~std::uint64_t{0} << from; }

class Counter {
 public:
  explicit Counter(char separator) : separator_(separator) {}

  // `count` bytes, at most 64, readable up to a whole chunk.
  void Chunk(const unsigned char* bytes, std::size_t count) {
    const std::uint64_t valid =
        count >= kChunk ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
    Masks masks = Classify(bytes, separator_);
    masks.quotes &= valid;
    masks.separators &= valid;
    masks.line_ends &= valid;
    const std::uint64_t inside = PrefixXor(masks.quotes) ^ in_quotes_;
    const std::uint64_t opening = masks.quotes & inside;
    const std::uint64_t closing = masks.quotes & ~inside;
    const std::uint64_t structural = (masks.separators | masks.line_ends) & ~inside;
    const std::uint64_t after_boundary = (structural << 1) | (at_field_start_ ? 1 : 0);
    const std::uint64_t after_closing = (closing << 1) | (after_closing_ ? 1 : 0);
    if ((opening & ~(after_boundary | after_closing)) != 0) {
      Bytes(bytes, count);
      return;
    }
    const std::uint64_t separators = masks.separators & ~inside;
    const std::uint64_t data = ~structural & valid;
    std::uint64_t ends = masks.line_ends & ~inside;
    unsigned cursor = 0;
    while (ends != 0) {
      const auto end = static_cast<unsigned>(__builtin_ctzll(ends));
      ends &= ends - 1;
      const std::uint64_t range = From(cursor) & ~From(end);
      EndRecord(has_data_ || (data & range) != 0,
                separators_ + static_cast<std::size_t>(__builtin_popcountll(separators & range)));
      cursor = end + 1;
    }
    const std::uint64_t rest = From(cursor) & valid;
    has_data_ = has_data_ || (data & rest) != 0;
    separators_ += static_cast<std::size_t>(__builtin_popcountll(separators & rest));
    const std::uint64_t last = std::uint64_t{1} << (count - 1);
    in_quotes_ = (inside & last) != 0 ? ~std::uint64_t{0} : 0;
    after_closing_ = (closing & last) != 0;
    at_field_start_ = (structural & last) != 0;
  }

  void Finish() {
    if (has_data_) EndRecord(true, separators_);
  }

  std::size_t records() const { return records_; }
  std::size_t fields() const { return fields_; }

 private:
  void EndRecord(bool has_data, std::size_t separators) {
    if (has_data) {
      ++records_;
      fields_ += separators + 1;
    }
    has_data_ = false;
    separators_ = 0;
  }

  // One byte at a time, from the state the chunks leave and back to it: a
  // closing quote of theirs is a quote inside quotes that may be the first
  // of '""'.
  void Bytes(const unsigned char* bytes, std::size_t count) {
    bool in_quotes = in_quotes_ != 0 || after_closing_;
    bool after_quote = after_closing_;
    bool field_start = at_field_start_;
    for (std::size_t i = 0; i < count; ++i) {
      const char c = static_cast<char>(bytes[i]);
      if (in_quotes) {
        if (after_quote) {
          after_quote = false;
          if (c == '"') continue;
          in_quotes = false;
        } else {
          if (c == '"') after_quote = true;
          continue;
        }
      }
      if (c == '"' && field_start) {
        in_quotes = true;
        has_data_ = true;
        field_start = false;
      } else if (c == separator_) {
        ++separators_;
        field_start = true;
      } else if (c == '\r' || c == '\n') {
        EndRecord(has_data_, separators_);
        field_start = true;
      } else {
        has_data_ = true;
        field_start = false;
      }
    }
    in_quotes_ = in_quotes && !after_quote ? ~std::uint64_t{0} : 0;
    after_closing_ = after_quote;
    at_field_start_ = field_start;
  }

  char separator_;
  std::uint64_t in_quotes_ = 0;
  bool after_closing_ = false;
  bool at_field_start_ = true;
  bool has_data_ = false;
  std::size_t separators_ = 0;
  std::size_t records_ = 0;
  std::size_t fields_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: csv_floor FILE [SEPARATOR]\n");
    return 2;
  }
  const int file = open(argv[1], O_RDONLY);
  if (file < 0) {
    std::perror(argv[1]);
    return 1;
  }
  Counter counter(argc == 3 ? argv[2][0] : ',');
  // Room for a chunk's worth of bytes past the last one read.
  std::vector<unsigned char> buffer(kReadBytes + kChunk, 0);
  std::size_t held = 0;
  for (;;) {
    const ssize_t got = read(file, buffer.data() + held, kReadBytes - held);
    if (got < 0) {
      std::perror(argv[1]);
      return 1;
    }
    held += static_cast<std::size_t>(got);
    std::size_t at = 0;
    for (; at + kChunk <= held; at += kChunk) counter.Chunk(buffer.data() + at, kChunk);
    if (got == 0) {
      if (at < held) {
        std::memset(buffer.data() + held, 0, kChunk);
        counter.Chunk(buffer.data() + at, held - at);
      }
      break;
    }
    std::memmove(buffer.data(), buffer.data() + at, held - at);
    held -= at;
  }
  close(file);
  counter.Finish();
  std::printf("%zu records, %zu fields\n", counter.records(), counter.fields());
  return 0;
}
