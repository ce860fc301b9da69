#include "exports/encoding_guess.h"

#include <algorithm>

namespace trovelin {
namespace {

constexpr std::size_t kExamplesShown = 3;
constexpr std::size_t kWordsCounted = 1000;

constexpr std::uint8_t kCaseBits = 3;
constexpr std::uint8_t kUpper = 1;
constexpr std::uint8_t kLower = 2;

// The class of `byte` read in `code_page` (code_page_tables.h).
std::uint8_t ClassOf(unsigned char byte, const CodePageTable& code_page) {
  if (byte >= 0x80) return code_page.classes[byte - 0x80];
  if (byte >= 'A' && byte <= 'Z') return kUpper;
  if (byte >= 'a' && byte <= 'z') return kLower;
  return 0;
}

bool IsLetterClass(std::uint8_t letter_class) {
  return letter_class != kNoText && (letter_class & kCaseBits) != 0;
}

// The score of a byte beyond ASCII of class `own` beside a byte of class
// `other`, which stands before it when `other_before`. A Latin letter is
// most plausible beside an ASCII letter (the words of Latin scripts are
// mostly ASCII), less beside another beyond ASCII; a letter of another
// script beside one of its own.
int SideScore(std::uint8_t own, std::uint8_t other, bool other_is_ascii, bool other_before) {
  if (own == kNoText) return -6;
  if (!IsLetterClass(own)) return IsLetterClass(other) ? -2 : 0;
  if (!IsLetterClass(other)) return 0;
  const bool latin = (own >> 2) == static_cast<std::uint8_t>(LetterScript::kLatin);
  int score = (own >> 2) != (other >> 2) ? -3 : (latin && !other_is_ascii ? 1 : 2);
  if (other_before && (own & kCaseBits) == kUpper && (other & kCaseBits) == kLower) --score;
  return score;
}

// The second byte of a sequence after `lead`: no overlong form, no
// surrogate, nothing beyond U+10FFFF.
bool IsValidSecondByte(unsigned char lead, unsigned char second) {
  if (lead == 0xE0) return second >= 0xA0;
  if (lead == 0xED) return second < 0xA0;
  if (lead == 0xF0) return second >= 0x90;
  if (lead == 0xF4) return second < 0x90;
  return true;
}

// The byte can stand in a word.
bool IsWordByte(unsigned char byte) {
  return byte >= 0x80 || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

std::string Decoded(std::string_view bytes, TextEncoding encoding) {
  std::string text;
  TextDecoder decoder(encoding);
  decoder.Decode(bytes, text);
  decoder.Finish(text);
  return text;
}

}  // namespace

const TextEncoding kGuessOrder[kCodePageCount] = {
    TextEncoding::kWindows1252, TextEncoding::kCp850,       TextEncoding::kIso8859_15,
    TextEncoding::kIso8859_1,   TextEncoding::kMacRoman,    TextEncoding::kWindows1250,
    TextEncoding::kIso8859_2,   TextEncoding::kCp852,       TextEncoding::kCp437,
    TextEncoding::kWindows1251, TextEncoding::kKoi8R,       TextEncoding::kKoi8U,
    TextEncoding::kCp866,       TextEncoding::kIso8859_5,   TextEncoding::kWindows1253,
    TextEncoding::kIso8859_7,   TextEncoding::kWindows1254, TextEncoding::kIso8859_9,
    TextEncoding::kWindows1257, TextEncoding::kIso8859_13,  TextEncoding::kIso8859_4,
    TextEncoding::kIso8859_10,  TextEncoding::kIso8859_3,   TextEncoding::kIso8859_14,
    TextEncoding::kIso8859_16,  TextEncoding::kWindows1255, TextEncoding::kIso8859_8,
    TextEncoding::kWindows1256, TextEncoding::kIso8859_6,   TextEncoding::kWindows1258,
    TextEncoding::kIso8859_11,
};

void EncodingEvidence::FeedSequence(unsigned char byte) {
  if (due_ == 0) {
    const int length = Utf8SequenceLength(byte);
    if (length == 0) {
      is_utf8_ = false;
      return;
    }
    lead_ = byte;
    due_ = length - 1;
    seen_ = 0;
    return;
  }
  // A folded line (a line end, then a blank) may cut a sequence.
  if (fold_ == Fold::kNone && (byte == '\r' || byte == '\n')) {
    fold_ = byte == '\r' ? Fold::kAfterCr : Fold::kAfterLineEnd;
    return;
  }
  if (fold_ == Fold::kAfterCr && byte == '\n') {
    fold_ = Fold::kAfterLineEnd;
    return;
  }
  if (fold_ != Fold::kNone) {
    fold_ = Fold::kNone;
    if (byte != ' ' && byte != '\t') is_utf8_ = false;
    cut_by_fold_ = true;
    return;
  }
  if ((byte & 0xC0) != 0x80 || (seen_ == 0 && !IsValidSecondByte(lead_, byte))) {
    is_utf8_ = false;
    return;
  }
  ++seen_;
  --due_;
}

void EncodingEvidence::LookForUtf8(const unsigned char* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (std::size_t i = 0; is_utf8_ && i < size; ++i) {
    // Between sequences, a run of ASCII is passed over whole.
    if (due_ == 0) i += AsciiLength(bytes.substr(i));
    if (i < size) FeedSequence(data[i]);
  }
}

void EncodingEvidence::CountPair(unsigned char left, unsigned char right) {
  if (pairs_.empty()) pairs_.assign(std::size_t{256} * 256, 0);
  const std::size_t pair = std::size_t{left} * 256 + right;
  if (pairs_[pair]++ == 0) met_pairs_.push_back(static_cast<std::uint16_t>(pair));
}

void EncodingEvidence::CountPairs(const unsigned char* data, std::size_t size) {
  // Each pair once, in the order of their right bytes: at the byte beyond
  // ASCII on its right, or else at the one on its left. The runs of ASCII
  // between are passed over.
  if (size > 0 && data[0] < 0x80 && last_ >= 0x80) {
    CountPair(static_cast<unsigned char>(last_), data[0]);
  }
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (std::size_t i = AsciiLength(bytes); i < size; i += 1 + AsciiLength(bytes.substr(i + 1))) {
    const unsigned char byte = data[i];
    met_[byte - 0x80] = true;
    const int before = i > 0 ? data[i - 1] : last_;
    if (before >= 0) CountPair(static_cast<unsigned char>(before), byte);
    if (i + 1 < size && data[i + 1] < 0x80) CountPair(byte, data[i + 1]);
  }
  if (size > 0) last_ = data[size - 1];
}

void EncodingEvidence::Look(std::string_view bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  LookForUtf8(data, bytes.size());
  CountPairs(data, bytes.size());
}

bool EncodingEvidence::MetBeyondAscii() const {
  return std::any_of(met_.begin(), met_.end(), [](bool met) { return met; });
}

std::int64_t EncodingEvidence::Score(const CodePageTable& code_page) const {
  std::int64_t score = 0;
  for (const std::size_t pair : met_pairs_) {
    const auto left = static_cast<unsigned char>(pair / 256);
    const auto right = static_cast<unsigned char>(pair % 256);
    const std::uint8_t left_class = ClassOf(left, code_page);
    const std::uint8_t right_class = ClassOf(right, code_page);
    int pair_score = 0;
    if (left >= 0x80) pair_score += SideScore(left_class, right_class, right < 0x80, false);
    if (right >= 0x80) pair_score += SideScore(right_class, left_class, left < 0x80, true);
    score += std::int64_t{pair_score} * pairs_[pair];
  }
  return score;
}

std::size_t EncodingEvidence::ReadDifferently(const CodePageTable& a,
                                              const CodePageTable& b) const {
  std::size_t count = 0;
  for (std::size_t i = 0; i < met_.size(); ++i) {
    if (met_[i] && a.letters[i] != b.letters[i]) ++count;
  }
  return count;
}

namespace {

// A byte order mark, or UTF-16 without one: the first line, a letter of it
// at least, has a 0 in every other byte.
std::optional<EncodingGuess> MarkOrUtf16(std::string_view start) {
  if (start.substr(0, 3) == "\xEF\xBB\xBF") return EncodingGuess{TextEncoding::kUtf8, 3, {}};
  if (start.substr(0, 2) == "\xFF\xFE") return EncodingGuess{TextEncoding::kUtf16Le, 2, {}};
  if (start.substr(0, 2) == "\xFE\xFF") return EncodingGuess{TextEncoding::kUtf16Be, 2, {}};
  std::size_t line = 0;
  while (line + 1 < start.size() && !(start[line] == '\n' && start[line + 1] == '\0') &&
         !(start[line] == '\0' && start[line + 1] == '\n')) {
    line += 2;
  }
  if (line < 2) return std::nullopt;
  bool odd_zero = true;
  bool even_zero = true;
  for (std::size_t i = 0; i < line && i + 1 < start.size(); i += 2) {
    if (start[i] != '\0') even_zero = false;
    if (start[i + 1] != '\0') odd_zero = false;
  }
  if (odd_zero && !even_zero) return EncodingGuess{TextEncoding::kUtf16Le, 0, {}};
  if (even_zero && !odd_zero) return EncodingGuess{TextEncoding::kUtf16Be, 0, {}};
  return std::nullopt;
}

using Scores = std::array<std::int64_t, kCodePageCount>;

// Of the code pages that read some byte otherwise than kGuessOrder[best],
// the best; of those that score the same, the one that reads the most
// bytes otherwise: nothing when none is within the margin of a close call.
std::optional<TextEncoding> RunnerUp(const EncodingEvidence& whole, const Scores& scores,
                                     std::size_t best) {
  const CodePageTable& chosen = *CodePageOf(kGuessOrder[best]);
  std::optional<std::size_t> second;
  std::size_t second_differences = 0;
  for (std::size_t i = 0; i < kCodePageCount; ++i) {
    const std::size_t differences = whole.ReadDifferently(chosen, *CodePageOf(kGuessOrder[i]));
    if (i == best || differences == 0) continue;
    if (!second || scores[i] > scores[*second] ||
        (scores[i] == scores[*second] && differences > second_differences)) {
      second = i;
      second_differences = differences;
    }
  }
  const std::int64_t margin = 2 + std::max<std::int64_t>(scores[best], 0) / 10;
  if (!second || scores[*second] < scores[best] - margin) return std::nullopt;
  return kGuessOrder[*second];
}

}  // namespace

EncodingGuess GuessEncoding(std::string_view start, const EncodingEvidence& whole) {
  if (const std::optional<EncodingGuess> marked = MarkOrUtf16(start)) return *marked;
  if (whole.IsUtf8()) return {TextEncoding::kUtf8, 0, std::nullopt};
  Scores scores{};
  std::size_t best = 0;
  for (std::size_t i = 0; i < kCodePageCount; ++i) {
    scores[i] = whole.Score(*CodePageOf(kGuessOrder[i]));
    if (scores[i] > scores[best]) best = i;
  }
  return {kGuessOrder[best], 0, RunnerUp(whole, scores, best)};
}

std::string NameOfTextEncoding(std::string_view text) {
  EncodingEvidence evidence;
  evidence.Look(text);
  if (!evidence.MetBeyondAscii()) return {};
  if (IsWholeUtf8(text)) return "UTF-8";
  const TextEncoding guess = GuessEncoding(text, evidence).encoding;
  // Not UTF-8 to its end, whatever the evidence made of a cut sequence.
  const CodePageTable* code_page = CodePageOf(guess);
  return std::string(code_page != nullptr ? code_page->name : EncodingName(kGuessOrder[0]));
}

namespace {

// The words of `start` after its first line (an export's headers, not
// names) that `chosen` and `other` read differently, each once, as
// "chosen/other", in their order.
std::vector<std::string> WordsReadDifferently(std::string_view start, TextEncoding chosen,
                                              TextEncoding other) {
  std::vector<std::string> seen;
  const std::size_t first_end = start.find_first_of("\r\n");
  std::size_t at = first_end == std::string_view::npos ? start.size() : first_end;
  while (at < start.size() && seen.size() < kWordsCounted) {
    if (!IsWordByte(static_cast<unsigned char>(start[at]))) {
      ++at;
      continue;
    }
    const std::size_t begin = at;
    bool beyond_ascii = false;
    for (; at < start.size() && IsWordByte(static_cast<unsigned char>(start[at])); ++at) {
      beyond_ascii = beyond_ascii || static_cast<unsigned char>(start[at]) >= 0x80;
    }
    if (!beyond_ascii) continue;
    const std::string_view word = start.substr(begin, at - begin);
    std::string pair = Decoded(word, chosen);
    const std::string as_other = Decoded(word, other);
    if (pair == as_other) continue;
    pair += '/';
    pair += as_other;
    if (std::find(seen.begin(), seen.end(), pair) == seen.end()) seen.push_back(std::move(pair));
  }
  return seen;
}

}  // namespace

std::string CloseCallNote(std::string_view start, TextEncoding chosen, TextEncoding runner_up) {
  const std::vector<std::string> seen = WordsReadDifferently(start, chosen, runner_up);
  const std::string other(EncodingName(runner_up));
  std::string note = "read as " + std::string(EncodingName(chosen)) + "; " + other + " reads ";
  if (seen.empty()) {
    note += "some names differently";
  } else {
    note +=
        std::to_string(seen.size()) + (seen.size() == 1 ? " name" : " names") + " differently: ";
    for (std::size_t i = 0; i < seen.size() && i < kExamplesShown; ++i) {
      if (i > 0) note += ", ";
      note += seen[i];
    }
    if (seen.size() > kExamplesShown) note += ", ...";
  }
  return note + "; if " + other +
         " is right, prepare again with --input-encoding=" + std::string(EncodingOption(runner_up));
}

}  // namespace trovelin
