// The text encodings of exports: their names, reading them as UTF-8, and
// writing UTF-8 text in a code page. Which one a file is written in is
// guessed by exports/encoding_guess.h.
//
// Nothing here fails: a byte that is not valid UTF-8 in a UTF-8 text is
// read as its Windows-1252 letter, a byte that a code page has no letter for
// as U+FFFD, and a letter that a code page lacks is written as "?".
#ifndef TROVELIN_EXPORTS_TEXT_ENCODING_H_
#define TROVELIN_EXPORTS_TEXT_ENCODING_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "exports/code_page_tables.h"

namespace trovelin {

// The code pages in the order of their tables (exports/code_page_tables.h).
enum class TextEncoding : std::uint8_t {
  kUtf8,
  kUtf16Le,
  kUtf16Be,
  kIso8859_1,
  kIso8859_2,
  kIso8859_3,
  kIso8859_4,
  kIso8859_5,
  kIso8859_6,
  kIso8859_7,
  kIso8859_8,
  kIso8859_9,
  kIso8859_10,
  kIso8859_11,
  kIso8859_13,
  kIso8859_14,
  kIso8859_15,
  kIso8859_16,
  kWindows1250,
  kWindows1251,
  kWindows1252,
  kWindows1253,
  kWindows1254,
  kWindows1255,
  kWindows1256,
  kWindows1257,
  kWindows1258,
  kCp437,
  kCp850,
  kCp852,
  kCp866,
  kMacRoman,
  kKoi8R,
  kKoi8U,
};

// The table of a code page; nothing for UTF-8 and UTF-16.
const CodePageTable* CodePageOf(TextEncoding encoding);

// The encoding of a name as a user types it, case, "-", "_" and blanks
// ignored: UTF-8, UTF-16LE, UTF-16BE, each code page by its name or the
// name --encoding takes ("Windows-1252" or "CP1252", "ISO-8859-15",
// "MAC-ROMAN", "KOI8-R"), and LATIN1 to LATIN10, IBM437, IBM850, IBM852,
// IBM866, MACINTOSH. Nothing for any other name.
std::optional<TextEncoding> EncodingByName(std::string_view name);

// The name a line on standard error gives: "UTF-8", "Windows-1252"...
std::string_view EncodingName(TextEncoding encoding);
// The name that --input-encoding and --encoding take: "UTF-8", "CP1252"...
std::string_view EncodingOption(TextEncoding encoding);
// The names of the code pages that the options take, for a usage line.
std::string_view CodePageOptionsShown();

// Reads text in one encoding as UTF-8, block by block: a sequence cut at
// the end of one block is completed by the next.
class TextDecoder {
 public:
  explicit TextDecoder(TextEncoding encoding)
      : encoding_(encoding), code_page_(CodePageOf(encoding)) {}
  // Appends the UTF-8 of `bytes` to `text`.
  void Decode(std::string_view bytes, std::string& text);
  // Appends what a cut sequence at the end leaves (U+FFFD).
  void Finish(std::string& text);

 private:
  void DecodeUtf8(std::string_view bytes, std::string& text);
  // Finishes the sequence cut at the end of the last block with the first
  // bytes of `bytes` (which it takes): false when it is still cut.
  bool CompletePending(std::string_view& bytes, std::string& text);
  void DecodeUtf16(std::string_view bytes, std::string& text);

  TextEncoding encoding_;
  const CodePageTable* code_page_;
  std::string pending_;  // bytes of a sequence cut at a block's end
  std::uint32_t high_surrogate_ = 0;
};

// The length of the UTF-8 sequence that `lead` begins: 0 for a byte that
// begins none.
int Utf8SequenceLength(unsigned char lead);
// True when the `length` bytes at `bytes` are one valid UTF-8 sequence
// (no overlong form, no surrogate, nothing beyond U+10FFFF).
bool IsValidUtf8Sequence(const unsigned char* bytes, int length);

// True when `bytes` are UTF-8 to their end (no sequence cut there).
bool IsWholeUtf8(std::string_view bytes);

// The number of ASCII bytes that `bytes` begins with (sixteen a step with
// SSE2 where the build has it).
std::size_t AsciiLength(std::string_view bytes);

// Which way ValidUtf8Length goes through the bytes; both give the same
// length on every build.
enum class Utf8Checking : std::uint8_t {
  // ASCII by AsciiLength, the letters of a word checked one after another
  // without a call
  kFastest,
  // ASCII eight bytes a step, every letter by IsValidUtf8Sequence
  kPortable,
};

// The length of the longest start of `bytes` made of whole valid UTF-8
// sequences (no overlong form, no surrogate, nothing beyond U+10FFFF): a
// sequence cut by the end of `bytes` is not counted.
std::size_t ValidUtf8Length(std::string_view bytes, Utf8Checking checking = Utf8Checking::kFastest);

// True when `tail` is the start of one UTF-8 sequence that goes on past its
// end: a lead byte, then only continuation bytes, fewer than the lead asks.
bool IsCutUtf8Sequence(std::string_view tail);

// Appends code point `letter` to `text` as UTF-8.
void AppendUtf8(std::uint32_t letter, std::string& text);

// Appends UTF-8 `text` to `out` in `encoding` (a code page or UTF-8).
// Gives the number of letters written as "?" because the code page lacks
// them.
std::size_t EncodeText(std::string_view text, TextEncoding encoding, std::string& out);

}  // namespace trovelin

#endif  // TROVELIN_EXPORTS_TEXT_ENCODING_H_
