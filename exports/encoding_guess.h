// The guess of the encoding that an export is written in.
//
// In this order: a byte order mark (UTF-8, UTF-16 LE or BE); a first line
// whose every other byte is 0 (UTF-16 without a mark, LE when the odd bytes
// are 0, BE when the even ones are); bytes that are all UTF-8; else the
// code page whose reading of the bytes is the most plausible, scored over
// every pair of neighbouring bytes of which one is beyond ASCII: a letter
// beside a letter of its own script scores (a Latin letter most beside an
// ASCII one), beside one of another script counts against, a capital after a small letter a little
// against, a sign beside a letter against, and a byte that is no text in the code page (no letter,
// a control) much against. Of code pages that score the same, the one earlier in kGuessOrder is
// taken (Windows-1252 first).
//
// A close call: another code page that reads some of the bytes as other
// letters scores nearly as well (within 2 and a tenth of the best score);
// of those that score the same, the one that reads the most bytes
// otherwise is named.
// Then CloseCallNote says which names it reads differently.
#ifndef TROVELIN_EXPORTS_ENCODING_GUESS_H_
#define TROVELIN_EXPORTS_ENCODING_GUESS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exports/text_encoding.h"

namespace trovelin {

// What a look over every byte of a file tells of its encoding, gathered
// block by block.
class EncodingEvidence {
 public:
  void Look(std::string_view bytes);
  // True when the bytes looked at so far are UTF-8 (a sequence cut at the
  // end of the last block counts as valid, and so does one cut by a folded
  // line: a line end and a blank).
  bool IsUtf8() const { return is_utf8_; }
  // True when a folded line cut a sequence (which IsUtf8 lets pass).
  bool CutByFold() const { return cut_by_fold_; }
  // True when a byte beyond ASCII was met.
  bool MetBeyondAscii() const;
  // The plausibility of reading the bytes in `code_page`.
  std::int64_t Score(const CodePageTable& code_page) const;
  // How many of the bytes met `a` and `b` read as different letters.
  std::size_t ReadDifferently(const CodePageTable& a, const CodePageTable& b) const;

 private:
  void LookForUtf8(const unsigned char* data, std::size_t size);
  // One byte of a UTF-8 sequence, or its lead.
  void FeedSequence(unsigned char byte);
  void CountPairs(const unsigned char* data, std::size_t size);
  void CountPair(unsigned char left, unsigned char right);

  enum class Fold : std::uint8_t { kNone, kAfterCr, kAfterLineEnd };

  bool is_utf8_ = true;
  int due_ = 0;  // continuation bytes still due
  int seen_ = 0;
  unsigned char lead_ = 0;
  Fold fold_ = Fold::kNone;
  bool cut_by_fold_ = false;
  // The neighbouring pairs met, by left * 256 + right (a pair of two ASCII
  // bytes is not counted); made at the first byte beyond ASCII.
  std::vector<std::uint32_t> pairs_;
  std::vector<std::uint16_t> met_pairs_;  // the pairs counted, each once
  std::array<bool, 128> met_{};           // the bytes beyond ASCII met
  int last_ = -1;                         // the last byte of the block before
};

struct EncodingGuess {
  TextEncoding encoding = TextEncoding::kUtf8;
  std::size_t mark_bytes = 0;  // the byte order mark to skip
  // The code page that nearly scored as well, when the call was close.
  std::optional<TextEncoding> runner_up;
};

// The code pages that the guess weighs, in the order that breaks a tie.
extern const TextEncoding kGuessOrder[kCodePageCount];

// The guess for a file whose first bytes are `start` and whose bytes as a
// whole gave `whole` (for standard input, the first block alone).
EncodingGuess GuessEncoding(std::string_view start, const EncodingEvidence& whole);

// The encoding of `text` as a name: "" when it holds only ASCII, "UTF-8"
// when it is UTF-8 to its end, else the name of the code page guessed (for
// ImportOptions::name_encoding).
std::string NameOfTextEncoding(std::string_view text);

// The line that says a close call, after "EXPORT: ": "read as Windows-1252;
// CP850 reads 3 names differently: LefŠvre/Lefèvre, ...; ..." with the
// words of `start` that the two read differently, and the option that
// reads it the other way.
std::string CloseCallNote(std::string_view start, TextEncoding chosen, TextEncoding runner_up);

}  // namespace trovelin

#endif  // TROVELIN_EXPORTS_ENCODING_GUESS_H_
