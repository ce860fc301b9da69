// The tables of the code pages that exports are read in and lists written
// in: data generated from Python's codecs by
// exports/make_code_page_tables.py (never typed by hand), which with
// --check also tests that every byte of the checked-in tables is the
// codec's (the CTest test code_page_tables).
#ifndef TROVELIN_EXPORTS_CODE_PAGE_TABLES_H_
#define TROVELIN_EXPORTS_CODE_PAGE_TABLES_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace trovelin {

// The class of a letter, for the guess of an encoding: the low two bits
// its case (0 no letter, 1 upper, 2 lower, 3 a letter without case), the
// bits above them its script (LetterScript); kNoText for a byte that is no
// text (no letter in the code page, or a control).
inline constexpr std::uint8_t kNoText = 255;
enum class LetterScript : std::uint8_t { kLatin, kGreek, kCyrillic, kHebrew, kArabic, kThai };

struct CodePageTable {
  std::string_view name;                   // as lines on standard error say it: "Windows-1252"
  std::string_view option;                 // as --encoding takes it: "CP1252"
  std::array<std::uint16_t, 128> letters;  // of the bytes 0x80 to 0xFF; U+FFFD: none
  std::array<std::uint8_t, 128> classes;
};

inline constexpr std::size_t kCodePageCount = 31;

// In the order of TextEncoding's code pages, from kIso8859_1 on.
extern const CodePageTable kCodePageTables[kCodePageCount];

}  // namespace trovelin

#endif  // TROVELIN_EXPORTS_CODE_PAGE_TABLES_H_
