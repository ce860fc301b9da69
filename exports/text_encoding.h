// The text encodings of exports: telling which one a file is written in,
// reading it as UTF-8, and writing UTF-8 text in a code page.
//
// Guessing, in this order: a byte order mark (UTF-8, UTF-16 LE or BE); a
// first line whose every other byte is 0 (UTF-16 without a mark, LE when
// the odd bytes are 0, BE when the even ones are); bytes that are all UTF-8;
// else Windows-1252, or CP850 where a byte that Windows-1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) shows a DOS code page.
//
// Nothing here fails: a byte that is not valid in the encoding being read
// is read as its Windows-1252 letter (an undefined one as U+FFFD), and a
// letter that a code page lacks is written as "?".
#ifndef TROVELIN_EXPORTS_TEXT_ENCODING_H_
#define TROVELIN_EXPORTS_TEXT_ENCODING_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trovelin {

enum class TextEncoding : std::uint8_t {
  kUtf8,
  kUtf16Le,
  kUtf16Be,
  kWindows1252,
  kCp850,
  kCp437,
};

// The encoding of a name as a user types it, case ignored: UTF-8 (UTF8),
// UTF-16LE, UTF-16BE, CP1252 (WINDOWS-1252), CP850, CP437. Nothing for
// any other name.
std::optional<TextEncoding> EncodingByName(std::string_view name);

// The name a line on standard error gives: "UTF-8", "Windows-1252"...
std::string_view EncodingName(TextEncoding encoding);

// What a look over every byte of a file tells of its encoding, gathered
// block by block.
class EncodingEvidence {
 public:
  void Look(std::string_view bytes);
  // True when the bytes looked at so far are UTF-8 (a sequence cut at the
  // end of the last block counts as valid).
  bool IsUtf8() const { return is_utf8_; }
  // True when a byte undefined in Windows-1252 was met.
  bool HasDosCodePageByte() const { return has_dos_byte_; }

 private:
  // Looks at the sequence whose lead is at `at` (`left` bytes to the end of
  // the block): the number of its further bytes to pass over.
  std::size_t LookAtSequence(const unsigned char* at, std::size_t left);

  bool is_utf8_ = true;
  bool has_dos_byte_ = false;
  int continuation_ = 0;  // continuation bytes still due
};

// True when `bytes` are UTF-8 whole: unlike EncodingEvidence, a sequence
// cut at their end is not.
bool IsWholeUtf8(std::string_view bytes);

struct EncodingGuess {
  TextEncoding encoding = TextEncoding::kUtf8;
  std::size_t mark_bytes = 0;  // the byte order mark to skip
};

// The guess for a file whose first bytes are `start` and whose bytes as a
// whole gave `whole` (for standard input, the first block alone).
EncodingGuess GuessEncoding(std::string_view start, const EncodingEvidence& whole);

// The encoding of bytes that hold no byte order mark and no UTF-16, by what
// `whole` shows of them: UTF-8 when they all are, else CP850 when a byte
// that Windows-1252 leaves undefined was met, else Windows-1252.
TextEncoding EightBitEncoding(const EncodingEvidence& whole);

// Reads text in one encoding as UTF-8, block by block: a sequence cut at
// the end of one block is completed by the next.
class TextDecoder {
 public:
  explicit TextDecoder(TextEncoding encoding) : encoding_(encoding) {}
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
  std::string pending_;  // bytes of a sequence cut at a block's end
  std::uint32_t high_surrogate_ = 0;
};

// Appends code point `letter` to `text` as UTF-8.
void AppendUtf8(std::uint32_t letter, std::string& text);

// Appends UTF-8 `text` to `out` in `encoding` (a code page or UTF-8).
// Gives the number of letters written as "?" because the code page lacks
// them.
std::size_t EncodeText(std::string_view text, TextEncoding encoding, std::string& out);

}  // namespace trovelin

#endif  // TROVELIN_EXPORTS_TEXT_ENCODING_H_
