/*
 * Moves text between the encodings of exports and UTF-8, which is the form in the middle:
 * TextDecoder turns blocks of bytes into UTF-8, and EncodeText turns UTF-8 into the bytes of a
 * code page. Both pass ASCII across in runs that AsciiEnd measures and look closely at the bytes
 * of 0x80 and above. Decode is called once for each block in order, then Finish once, because a
 * sequence or UTF-16 pair cut by a block's end waits in the decoder between calls. Code pages
 * share one table array, which CodePageOf indexes by the order of the TextEncoding values.
 */
#include "exports/text_encoding.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace trovelin {
namespace {

// U+FFFD has two uses: the decoder writes it for UTF-16 surrogates without a partner and for a cut
// end, and EncodeText takes it as the mark of a letter it must write as "?".
constexpr std::uint32_t kReplacement = 0xFFFD;

// The letters for bytes that are not valid UTF-8 in a UTF-8 text. The dereference holds because
// this encoding lies in the table range of CodePageOf.
const CodePageTable& Windows1252() { return *CodePageOf(TextEncoding::kWindows1252); }

// A name as names are compared: upper case, without "-", "_" and blanks.
std::string Comparable(std::string_view name) {
  std::string comparable;
  for (const char c : name) {
    if (c == '-' || c == '_' || c == ' ') continue;
    // Only a to z change, whatever the locale; bytes beyond ASCII are compared as they are.
    // "iso_8859-1" becomes "ISO88591".
    comparable.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return comparable;
}

}  // namespace

// 0x80 to 0xBF continue a sequence, 0xC0 and 0xC1 could only begin overlong forms, and 0xF5 and
// above would pass U+10FFFF, so these give 0.
int Utf8SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// `length` must be what Utf8SequenceLength gave for the first byte, with that many bytes readable.
// The lead is not checked again, and a length of 0 would pass, so callers rule out 0 first.
bool IsValidUtf8Sequence(const unsigned char* bytes, int length) {
  for (int i = 1; i < length; ++i) {
    if ((bytes[i] & 0xC0) != 0x80) return false;
  }
  // The second byte alone shows a bad form: E0 9F would encode something below U+0800, and ED A0
  // begins the surrogates at U+D800.
  if (length == 3) {
    if (bytes[0] == 0xE0 && bytes[1] < 0xA0) return false;
    if (bytes[0] == 0xED && bytes[1] >= 0xA0) return false;
  }
  // F0 8F would encode something below U+10000, and F4 90 would begin at U+110000.
  if (length == 4) {
    if (bytes[0] == 0xF0 && bytes[1] < 0x90) return false;
    if (bytes[0] == 0xF4 && bytes[1] >= 0x90) return false;
  }
  return true;
}

bool IsWholeUtf8(std::string_view bytes) { return ValidUtf8Length(bytes) == bytes.size(); }

namespace {

// True when the `left` bytes at `at` are the start of a sequence that the
// next block may finish: continuation bytes after the lead.
bool IsCutSequence(const unsigned char* at, std::size_t left) {
  // The lead itself is not looked at, so a lead alone counts as cut. Callers have already found
  // that it asks for more than `left` bytes.
  for (std::size_t j = 1; j < left; ++j) {
    if ((at[j] & 0xC0) != 0x80) return false;
  }
  return true;
}

}  // namespace

// Rests on the enum listing the code pages without a gap in the order of kCodePageTables, starting
// at kIso8859_1. That value is 3 and kWindows1252 is 20, so Windows-1252 is table 17. A value
// inserted in one and not in the other shifts the pages after it.
const CodePageTable* CodePageOf(TextEncoding encoding) {
  const auto index = static_cast<std::size_t>(encoding);
  const auto first = static_cast<std::size_t>(TextEncoding::kIso8859_1);
  if (index < first || index - first >= kCodePageCount) return nullptr;
  return &kCodePageTables[index - first];
}

std::optional<TextEncoding> EncodingByName(std::string_view name) {
  struct Named {
    std::string_view name;
    TextEncoding encoding;
  };
  // Names that the tables need not hold. The Latin numbers part from the ISO ones after 4: LATIN5
  // is ISO-8859-9 and LATIN9 is ISO-8859-15.
  constexpr Named kOtherNames[] = {
      {"UTF-8", TextEncoding::kUtf8},         {"UTF-16LE", TextEncoding::kUtf16Le},
      {"UTF-16BE", TextEncoding::kUtf16Be},   {"LATIN1", TextEncoding::kIso8859_1},
      {"LATIN2", TextEncoding::kIso8859_2},   {"LATIN3", TextEncoding::kIso8859_3},
      {"LATIN4", TextEncoding::kIso8859_4},   {"LATIN5", TextEncoding::kIso8859_9},
      {"LATIN6", TextEncoding::kIso8859_10},  {"LATIN7", TextEncoding::kIso8859_13},
      {"LATIN8", TextEncoding::kIso8859_14},  {"LATIN9", TextEncoding::kIso8859_15},
      {"LATIN10", TextEncoding::kIso8859_16}, {"IBM437", TextEncoding::kCp437},
      {"IBM850", TextEncoding::kCp850},       {"IBM852", TextEncoding::kCp852},
      {"IBM866", TextEncoding::kCp866},       {"MACINTOSH", TextEncoding::kMacRoman},
  };
  const std::string wanted = Comparable(name);
  for (const Named& named : kOtherNames) {
    if (Comparable(named.name) == wanted) return named.encoding;
  }
  // The reverse of the index step in CodePageOf: table i belongs to the value i places after
  // kIso8859_1.
  const auto first = static_cast<std::size_t>(TextEncoding::kIso8859_1);
  for (std::size_t i = 0; i < kCodePageCount; ++i) {
    if (Comparable(kCodePageTables[i].name) == wanted ||
        Comparable(kCodePageTables[i].option) == wanted) {
      return static_cast<TextEncoding>(first + i);
    }
  }
  return std::nullopt;
}

std::string_view EncodingName(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::kUtf8: return "UTF-8";
    case TextEncoding::kUtf16Le: return "UTF-16 LE";
    case TextEncoding::kUtf16Be: return "UTF-16 BE";
    // The cases above are the values for which CodePageOf gives nullptr; an encoding added without
    // a table needs its own case here and in EncodingOption.
    default: return CodePageOf(encoding)->name;
  }
}

std::string_view EncodingOption(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::kUtf8: return "UTF-8";
    case TextEncoding::kUtf16Le: return "UTF-16LE";
    case TextEncoding::kUtf16Be: return "UTF-16BE";
    default: return CodePageOf(encoding)->option;
  }
}

std::string_view CodePageOptionsShown() {
  return "ISO-8859-1 to ISO-8859-16, CP1250 to CP1258, CP437, CP850, CP852, CP866, MAC-ROMAN, "
         "KOI8-R or KOI8-U";
}

namespace {

// The end of the ASCII run of the `size` bytes at `data` from `at`.
std::size_t AsciiEnd(const unsigned char* data, std::size_t at, std::size_t size) {
#if defined(__SSE2__)
  // The high bits of sixteen bytes are the mask of those beyond ASCII.
  while (at + 16 <= size) {
    const auto beyond = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at))));
    // The lowest set bit belongs to the first byte in memory: a mask of 0x0020 means that five
    // ASCII bytes come first. The test for 0 must stay before it, as __builtin_ctz has no defined
    // result for 0.
    if (beyond != 0) return at + static_cast<std::size_t>(__builtin_ctz(beyond));
    at += 16;
  }
#endif
  // Eight bytes a step (the last fifteen bytes where SSE2 went first).
  std::uint64_t eight = 0;
  while (at + sizeof eight <= size) {
    std::memcpy(&eight, data + at, sizeof eight);
    // Leaves `at` at the start of the eight bytes; the loop by single bytes below then finds which
    // of them is beyond ASCII.
    if ((eight & 0x8080808080808080ULL) != 0) break;
    at += sizeof eight;
  }
  while (at < size && data[at] < 0x80) ++at;
  return at;
}

std::size_t PortableValidUtf8Length(const unsigned char* data, std::size_t size) {
  std::size_t i = 0;
  while (i < size) {
    // Eight bytes of ASCII at a time.
    std::uint64_t eight = 0;
    while (i + sizeof eight <= size) {
      std::memcpy(&eight, data + i, sizeof eight);
      if ((eight & 0x8080808080808080ULL) != 0) break;
      i += sizeof eight;
    }
    while (i < size && data[i] < 0x80) ++i;
    if (i >= size) break;
    const int length = Utf8SequenceLength(data[i]);
    const auto whole = static_cast<std::size_t>(length);
    // The order matters: the length and the end of the data are tested before IsValidUtf8Sequence
    // reads the later bytes. The start of the failing sequence is the valid length.
    if (length == 0 || i + whole > size || !IsValidUtf8Sequence(data + i, length)) return i;
    i += whole;
  }
  return size;
}

// Passes `at` over the sequence that begins there (its lead beyond ASCII):
// false when it is not whole and valid. The lead names the length and the
// range of the second byte, which is narrower after E0 (no overlong form),
// ED (no surrogate), F0 (no overlong form) and F4 (nothing beyond
// U+10FFFF); every later byte is a continuation byte.
inline bool PassSequence(const unsigned char* data, std::size_t size, std::size_t& at) {
  const unsigned lead = data[at];
  const std::size_t left = size - at;
  // Two bytes: the letters of most scripts beyond ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    if (left < 2 || (data[at + 1] & 0xC0) != 0x80) return false;
    at += 2;
    return true;
  }
  std::size_t length = 0;
  unsigned low = 0x80;
  unsigned high = 0xBF;
  if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return false;  // a continuation byte, C0, C1 or F5 to FF
  }
  // The range test also proves the second byte a continuation byte, since low and high stay within
  // 0x80 to 0xBF; the loop can therefore start at the third. On failure `at` is unmoved, and
  // FastValidUtf8Length returns it as the valid length.
  if (left < length || data[at + 1] < low || data[at + 1] > high) return false;
  for (std::size_t k = 2; k < length; ++k) {
    if ((data[at + k] & 0xC0) != 0x80) return false;
  }
  at += length;
  return true;
}

std::size_t FastValidUtf8Length(const unsigned char* data, std::size_t size) {
  std::size_t i = 0;
  // AsciiEnd stops either at the end or at a byte beyond ASCII, so PassSequence gets the lead it
  // expects. The inner loop stays with neighbouring letters and goes back to AsciiEnd at the next
  // ASCII byte.
  for (;;) {
    i = AsciiEnd(data, i, size);
    if (i >= size) return size;
    // The sequences of a word beyond ASCII follow each other.
    do {
      if (!PassSequence(data, size, i)) return i;
    } while (i < size && data[i] >= 0x80);
  }
}

}  // namespace

std::size_t AsciiLength(std::string_view bytes) {
  return AsciiEnd(reinterpret_cast<const unsigned char*>(bytes.data()), 0, bytes.size());
}

std::size_t ValidUtf8Length(std::string_view bytes, Utf8Checking checking) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  return checking == Utf8Checking::kFastest ? FastValidUtf8Length(data, bytes.size())
                                            : PortableValidUtf8Length(data, bytes.size());
}

bool IsCutUtf8Sequence(std::string_view tail) {
  if (tail.empty()) return false;
  const auto* data = reinterpret_cast<const unsigned char*>(tail.data());
  const int length = Utf8SequenceLength(data[0]);
  return length > 1 && tail.size() < static_cast<std::size_t>(length) &&
         IsCutSequence(data, tail.size());
}

// Does no check of its own: a surrogate or a value beyond U+10FFFF would be written as malformed
// UTF-8, so callers sort these out first. U+00E9 takes two bytes: 0xC0 | 3 is C3, and 0x80 | 0x29
// is A9.
void AppendUtf8(std::uint32_t letter, std::string& text) {
  if (letter < 0x80) {
    text.push_back(static_cast<char>(letter));
  } else if (letter < 0x800) {
    text.push_back(static_cast<char>(0xC0 | (letter >> 6)));
    text.push_back(static_cast<char>(0x80 | (letter & 0x3F)));
  } else if (letter < 0x10000) {
    text.push_back(static_cast<char>(0xE0 | (letter >> 12)));
    text.push_back(static_cast<char>(0x80 | ((letter >> 6) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | (letter & 0x3F)));
  } else {
    text.push_back(static_cast<char>(0xF0 | (letter >> 18)));
    text.push_back(static_cast<char>(0x80 | ((letter >> 12) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | ((letter >> 6) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | (letter & 0x3F)));
  }
}

void TextDecoder::Decode(std::string_view bytes, std::string& text) {
  switch (encoding_) {
    case TextEncoding::kUtf8: DecodeUtf8(bytes, text); return;
    case TextEncoding::kUtf16Le:
    case TextEncoding::kUtf16Be: DecodeUtf16(bytes, text); return;
    default: break;
  }
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Runs of ASCII go across as they are.
    const std::size_t run = AsciiEnd(data, i, bytes.size());
    text.append(bytes.data() + i, run - i);
    i = run;
    // The run ended at a byte of 0x80 or more, so the index is 0 to 127. code_page_ is set here,
    // as the encodings without a table returned above.
    if (i < bytes.size()) AppendUtf8(code_page_->letters[data[i++] - 0x80], text);
  }
}

// Must be called with pending_ not empty. It takes continuation bytes until the lead is satisfied
// or another kind of byte comes, which stays in `bytes` for DecodeUtf8.
bool TextDecoder::CompletePending(std::string_view& bytes, std::string& text) {
  const auto wanted =
      static_cast<std::size_t>(Utf8SequenceLength(static_cast<unsigned char>(pending_[0])));
  while (pending_.size() < wanted && !bytes.empty() &&
         (static_cast<unsigned char>(bytes.front()) & 0xC0) == 0x80) {
    pending_.push_back(bytes.front());
    bytes.remove_prefix(1);
  }
  // The block ran out first: the bytes taken stay in pending_, so a sequence may be spread over
  // more than two blocks, and an empty block changes nothing.
  if (pending_.size() < wanted && bytes.empty()) return false;
  std::string sequence;
  sequence.swap(pending_);
  const auto* data = reinterpret_cast<const unsigned char*>(sequence.data());
  if (sequence.size() == wanted && IsValidUtf8Sequence(data, static_cast<int>(wanted))) {
    text += sequence;
  } else {
    // The sequence was broken off or is invalid, so its bytes are read singly, just as DecodeUtf8
    // does within a block. With E2 82 waiting and "A" next, two Windows-1252 letters are written
    // before the "A". The waiting bytes are 0x80 or above, which keeps the index in range.
    for (const char byte : sequence) {
      AppendUtf8(Windows1252().letters[static_cast<unsigned char>(byte) - 0x80], text);
    }
  }
  return true;
}

void TextDecoder::DecodeUtf8(std::string_view bytes, std::string& text) {
  if (!pending_.empty() && !CompletePending(bytes, text)) return;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  std::size_t i = 0;
  while (i < size) {
    // Runs of ASCII go across as they are.
    const std::size_t run = AsciiEnd(data, i, size);
    text.append(bytes.data() + i, run - i);
    i = run;
    if (i >= size) break;
    const int length = Utf8SequenceLength(data[i]);
    const auto whole = static_cast<std::size_t>(length);
    // Must come before the fallback below, or a letter split between blocks would turn into
    // Windows-1252 letters. Whether the second byte is in its narrower range is checked once the
    // sequence is complete.
    if (length > 0 && i + whole > size && IsCutSequence(data + i, size - i)) {
      pending_.assign(bytes.data() + i, size - i);
      return;
    }
    if (length > 0 && i + whole <= size && IsValidUtf8Sequence(data + i, length)) {
      text.append(bytes.data() + i, whole);
      i += whole;
    } else {
      // One byte is taken, not the length the lead names, so the bytes after it get their own
      // reading: E9 74 gives U+00E9, then "t".
      AppendUtf8(Windows1252().letters[data[i] - 0x80], text);
      ++i;
    }
  }
}

void TextDecoder::DecodeUtf16(std::string_view bytes, std::string& text) {
  std::size_t i = 0;
  auto unit_at = [&](unsigned char first, unsigned char second) -> std::uint32_t {
    return encoding_ == TextEncoding::kUtf16Le ? (static_cast<std::uint32_t>(second) << 8) | first
                                               : (static_cast<std::uint32_t>(first) << 8) | second;
  };
  // Handles one 16-bit unit. A high surrogate is held in high_surrogate_, where 0 means none,
  // until the next unit, even one from a later block. D83D then DE00 gives 0x10000 + (0x3D << 10)
  // + 0x200, which is U+1F600.
  auto take = [&](std::uint32_t unit) {
    if (high_surrogate_ != 0) {
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        AppendUtf8(0x10000 + ((high_surrogate_ - 0xD800) << 10) + (unit - 0xDC00), text);
        high_surrogate_ = 0;
        return;
      }
      // The held surrogate has no partner: it becomes U+FFFD, and the present unit is still
      // handled below, where it may itself be a new high surrogate.
      AppendUtf8(kReplacement, text);
      high_surrogate_ = 0;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      high_surrogate_ = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      AppendUtf8(kReplacement, text);
    } else {
      AppendUtf8(unit, text);
    }
  };
  // An odd byte left by the last block is the first half of this unit, so the pairs of this block
  // start at index 1. With an empty block the byte goes on waiting.
  if (!pending_.empty() && !bytes.empty()) {
    take(unit_at(static_cast<unsigned char>(pending_[0]), static_cast<unsigned char>(bytes[0])));
    pending_.clear();
    i = 1;
  }
  for (; i + 1 < bytes.size(); i += 2) {
    take(unit_at(static_cast<unsigned char>(bytes[i]), static_cast<unsigned char>(bytes[i + 1])));
  }
  if (i < bytes.size()) pending_.assign(1, bytes[i]);
}

void TextDecoder::Finish(std::string& text) {
  // One U+FFFD stands for whatever is left, be it several bytes of a sequence or a surrogate and
  // an odd byte together. The state is then cleared, so the decoder can begin another text.
  if (!pending_.empty() || high_surrogate_ != 0) AppendUtf8(kReplacement, text);
  pending_.clear();
  high_surrogate_ = 0;
}

namespace {

// The letters of a code page beyond ASCII in the order of their code
// points, each with its byte: of two bytes of the same letter, the lower
// comes first.
struct ByteOfLetter {
  std::uint16_t letter;
  unsigned char byte;
};
using LetterBytes = std::array<ByteOfLetter, 128>;

const LetterBytes& LetterBytesOf(const CodePageTable& code_page) {
  // Built for all the pages at the first call and kept; initialising a function's static is
  // thread-safe in C++.
  static const std::array<LetterBytes, kCodePageCount> kAll = [] {
    std::array<LetterBytes, kCodePageCount> all{};
    for (std::size_t page = 0; page < kCodePageCount; ++page) {
      for (std::size_t b = 0; b < 128; ++b) {
        all[page][b] = {kCodePageTables[page].letters[b], static_cast<unsigned char>(0x80 + b)};
      }
      std::sort(all[page].begin(), all[page].end(),
                [](const ByteOfLetter& a, const ByteOfLetter& b) {
                  // The tie on the byte makes the result fixed: lower_bound in EncodeText finds
                  // the first of equal letters, hence the lower byte.
                  return a.letter != b.letter ? a.letter < b.letter : a.byte < b.byte;
                });
    }
    return all;
  }();
  // The index is a pointer difference, so `code_page` must be an element of kCodePageTables
  // itself, as CodePageOf gives it, and not a copy.
  return kAll[static_cast<std::size_t>(&code_page - kCodePageTables)];
}

}  // namespace

std::size_t EncodeText(std::string_view text, TextEncoding encoding, std::string& out) {
  const CodePageTable* code_page = CodePageOf(encoding);
  // No table means that the text is passed on as UTF-8. UTF-16 has no table either, so it is not
  // an encoding to ask for here.
  if (code_page == nullptr) {
    out += text;
    return 0;
  }
  const LetterBytes& bytes_of = LetterBytesOf(*code_page);
  std::size_t lacking = 0;
  const auto* data = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t i = 0;
  while (i < text.size()) {
    // Runs of ASCII go across as they are.
    const std::size_t run = AsciiEnd(data, i, text.size());
    out.append(text.data() + i, run - i);
    i = run;
    if (i >= text.size()) break;
    // The text is UTF-8 as the decoder made it.
    const int length = Utf8SequenceLength(data[i]);
    // Stays in place for a byte that begins no sequence or a sequence cut by the end of the text;
    // both are written as "?" and counted.
    std::uint32_t letter = kReplacement;
    if (length > 1 && i + static_cast<std::size_t>(length) <= text.size()) {
      // The mask keeps the lead's own bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. E2 82 AC
      // goes 0x2, 0x82, 0x20AC, the euro sign.
      letter = data[i] & (0x7F >> length);
      for (int j = 1; j < length; ++j)
        letter = (letter << 6) | (data[i + static_cast<std::size_t>(j)] & 0x3F);
      i += static_cast<std::size_t>(length);
    } else {
      ++i;
    }
    const auto found = std::lower_bound(
        bytes_of.begin(), bytes_of.end(), letter,
        [](const ByteOfLetter& entry, std::uint32_t wanted) { return entry.letter < wanted; });
    // The first test is needed because a table may hold U+FFFD for a byte without a letter, and
    // the search would then find that byte. The end is tested before `found` is read. Letters
    // above U+FFFF match nothing, as the table's letters have 16 bits.
    if (letter == kReplacement || found == bytes_of.end() || found->letter != letter) {
      out.push_back('?');
      ++lacking;
    } else {
      out.push_back(static_cast<char>(found->byte));
    }
  }
  return lacking;
}

}  // namespace trovelin
