// The UTF-8 check of the prepare step (ValidUtf8Length), on the fast path
// (ASCII sixteen bytes a step with SSE2 where the build has it) and on the
// portable one: the edges of the rules at every place of a sixteen-byte
// step, and random texts against a reading of the rules by code point
// written here; and the length of a run of ASCII.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "exports/text_encoding.h"

namespace trovelin {
namespace {

constexpr Utf8Checking kCheckings[] = {Utf8Checking::kFastest, Utf8Checking::kPortable};

std::string CheckingName(Utf8Checking checking) {
  return checking == Utf8Checking::kFastest ? "fastest" : "portable";
}

// The length of the longest start of `bytes` made of whole UTF-8 letters,
// each decoded to its code point and held to the ranges of the standard:
// the shortest form, no surrogate, nothing beyond U+10FFFF.
std::size_t ValidLengthByCodePoints(const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    std::size_t length = 0;
    std::uint32_t letter = 0;
    if (lead < 0x80) {
      length = 1;
      letter = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      letter = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      letter = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      letter = lead & 0x07u;
    } else {
      return at;
    }
    if (at + length > bytes.size()) return at;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[at + k]);
      if ((next & 0xC0) != 0x80) return at;
      letter = (letter << 6) | (next & 0x3Fu);
    }
    constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (letter < kLeast[length] || (letter >= 0xD800 && letter <= 0xDFFF) || letter > 0x10FFFF) {
      return at;
    }
    at += length;
  }
  return at;
}

TEST(Utf8CheckTest, TheEdgesOfTheRulesAtEveryPlaceOfAStep) {
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t valid;  // of `bytes` at the end of the text
  };
  const std::vector<Case> cases = {
      {"nothing", "", 0},
      {"the lowest two-byte form", "\xC2\x80", 2},
      {"the highest two-byte form", "\xDF\xBF", 2},
      {"an overlong NUL", "\xC0\x80", 0},
      {"an overlong two-byte form", "\xC1\xBF", 0},
      {"the lowest three-byte form", "\xE0\xA0\x80", 3},
      {"an overlong three-byte form", "\xE0\x9F\xBF", 0},
      {"the highest three-byte form after E0", "\xE0\xBF\xBF", 3},
      {"the lowest three-byte form after ED", "\xED\x80\x80", 3},
      {"the last letter before the surrogates", "\xED\x9F\xBF", 3},
      {"the first surrogate", "\xED\xA0\x80", 0},
      {"the last surrogate", "\xED\xBF\xBF", 0},
      {"the first letter after the surrogates", "\xEE\x80\x80", 3},
      {"U+FFFF", "\xEF\xBF\xBF", 3},
      {"the lowest four-byte form", "\xF0\x90\x80\x80", 4},
      {"an overlong four-byte form", "\xF0\x8F\xBF\xBF", 0},
      {"the lowest form after F1", "\xF1\x80\x80\x80", 4},
      {"the highest form after F3", "\xF3\xBF\xBF\xBF", 4},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", 4},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", 0},
      {"a lead byte beyond F4", "\xF5\x80\x80\x80", 0},
      {"FF", "\xFF", 0},
      {"a continuation byte alone", "\x80", 0},
      {"a continuation byte after a whole letter", "\xC3\xA9\xBF", 2},
      {"a lead byte where a continuation is due", "\xE2\xC3\xA9", 0},
      {"ASCII where a continuation is due",
       "\xE2\x82"
       "a",
       0},
      {"a two-byte letter cut by the end", "\xC3", 0},
      {"a three-byte letter cut by the end", "\xE2\x82", 0},
      {"a four-byte letter cut by the end", "\xF0\x9F\x98", 0},
      {"a surrogate cut by the end", "\xED\xA0", 0},
      {"a word beyond ASCII", "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", 8},
      {"letters of every length one after another", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 9},
      {"a word that a surrogate ends", "\xC3\xA9\xC3\xA9\xED\xA0\x80\xC3\xA9", 4},
  };
  for (const Case& c : cases) {
    // At every place of a sixteen-byte step and past two of them, at the
    // end of the text and before a letter of ASCII.
    for (std::size_t before = 0; before <= 34; ++before) {
      for (const bool at_end : {true, false}) {
        const std::string text = std::string(before, 'a') + c.bytes + (at_end ? "" : "e");
        const bool whole = c.valid == c.bytes.size();
        const std::size_t expected = before + c.valid + (whole && !at_end ? 1 : 0);
        for (const Utf8Checking checking : kCheckings) {
          SCOPED_TRACE(std::string(c.what) + ", after " + std::to_string(before) + " bytes, " +
                       (at_end ? "at the end, " : "before ASCII, ") + CheckingName(checking));
          EXPECT_EQ(expected, ValidUtf8Length(text, checking));
          EXPECT_EQ(expected, ValidLengthByCodePoints(text));
        }
      }
    }
  }
}

TEST(Utf8CheckTest, AsciiLengthStopsAtTheFirstByteBeyondAscii) {
  for (const char beyond : {'\x80', '\xC3', '\xFF'}) {
    for (std::size_t at = 0; at <= 40; ++at) {
      SCOPED_TRACE(std::to_string(at) + " bytes before " +
                   std::to_string(static_cast<unsigned char>(beyond)));
      std::string text(41, '\x7F');
      text[at] = beyond;
      EXPECT_EQ(at, AsciiLength(text));
      // Cut a byte before it, the text is ASCII to its end: nothing after
      // the end is looked at.
      if (at > 0) {
        EXPECT_EQ(at - 1, AsciiLength(std::string_view(text).substr(0, at - 1)));
      }
    }
  }
}

// Random texts of ASCII and letters of every length, with now and then a
// byte at the edge of a range put anywhere, and each cut at every length:
// both paths give what the reading by code points gives.
TEST(Utf8CheckTest, BothPathsAgreeWithTheCodePointsOnRandomTexts) {
  std::mt19937 random(33);
  const std::vector<std::string> pieces = {"a",
                                           " ",
                                           ",",
                                           "\n",
                                           "\x7F",
                                           "\xC3\xA9",
                                           "\xD0\x98",
                                           "\xDF\xBF",
                                           "\xE2\x82\xAC",
                                           "\xE0\xA0\x80",
                                           "\xED\x9F\xBF",
                                           "\xEF\xBF\xBF",
                                           "\xF0\x9F\x98\x80",
                                           "\xF4\x8F\xBF\xBF"};
  const std::string edges =
      "\x80\x8F\x90\x9F\xA0\xBF\xC0\xC1\xC2\xDF\xE0\xED\xEE\xEF\xF0\xF4\xF5\xFF";
  std::size_t faulty = 0;
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const std::size_t count = random() % 60;
    for (std::size_t i = 0; i < count; ++i) {
      // Mostly ASCII runs, as an export is.
      text +=
          random() % 3 == 0 ? pieces[random() % pieces.size()] : std::string(random() % 20, 'x');
    }
    if (random() % 2 == 0 && !text.empty()) {
      text[random() % text.size()] = edges[random() % edges.size()];
    }
    for (std::size_t length = 0; length <= text.size(); ++length) {
      // A view of the start, so that the bytes after its end are there to
      // be read wrongly (the rest of a cut letter).
      const std::string_view part = std::string_view(text).substr(0, length);
      const std::size_t expected = ValidLengthByCodePoints(std::string(part));
      if (length == text.size() && expected < length) ++faulty;
      for (const Utf8Checking checking : kCheckings) {
        ASSERT_EQ(expected, ValidUtf8Length(part, checking))
            << CheckingName(checking) << ", round " << round << ", " << length << " bytes";
      }
    }
  }
  // The texts hold faults as well as valid ones.
  EXPECT_GT(faulty, 300u);
  EXPECT_LT(faulty, 1700u);
}

}  // namespace
}  // namespace trovelin
