// The real line reader against the line rules written out on their own
// (tests/support/line_rules_model.h): worked examples, the length limits, and
// a few thousand random files read in random pieces.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/support/line_rules_model.h"
#include "text/string_space.h"

namespace trovelin {
namespace {

using namespace std::string_literals;

struct Example {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

// Octal escapes for 0x00 ("\000") and 0x1A ("\032") so that no letter after
// them is taken into the escape.
const std::vector<Example>& Examples() {
  static const std::vector<Example> examples = {
      {"LF inside a line", "ab\nc\r\n"s, {"ab\nc"}},
      {"LF at the end of the data", "a\nb\n"s, {"a\nb\n"}},
      {"lone CRs", "a\rb\r"s, {"a", "b"}},
      {"CR then CR LF", "a\r\r\nb"s, {"a", "", "b"}},
      {"CR after LF is data", "a\n\rb\r\n"s, {"a\n\rb"}},
      {"CR after a run of LFs is data", "a\n\n\rb"s, {"a\n\n\rb"}},
      {"CR after the data CR ends the line", "a\n\r\rb"s, {"a\n\r", "b"}},
      {"0x00 between LF and CR", "a\n\000\rb"s, {"a\n", "b"}},
      {"0x00 between CR and LF", "a\r\000\nb"s, {"a", "\nb"}},
      {"0x00 dropped", "a\000b\r\n"s, {"ab"}},
      {"only a line end", "\r\n"s, {""}},
      {"LF after a swallowed LF", "\r\n\nb\r\n"s, {"", "\nb"}},
      {"only 0x00 bytes", "\000\000"s, {""}},
      {"0x1A after a line end", "a\r\n\032x\r\n"s, {"a"}},
      {"0x1A inside a line", "ab\032cd"s, {"ab"}},
      {"0x1A after a lone CR", "a\r\032"s, {"a"}},
      {"no line after the last line end", "ab\r\n"s, {"ab"}},
      {"empty file", ""s, {}},
      {"0x1A first", "\032ab\r\n"s, {}},
      {"CR ends a block, LF starts the next",
       std::string(511, 'a') + "\r\nb"s,
       {std::string(511, 'a'), "b"}},
      {"LF ends a block, CR starts the next",
       std::string(511, 'a') + "\n\rb\r\n"s,
       {std::string(511, 'a') + "\n\rb"}},
      {"0x1A starts a block", std::string(512, 'a') + "\032\r\nb"s, {std::string(512, 'a')}},
  };
  return examples;
}

TEST(LineRules, ExamplesThroughWholeAndSingleByteReads) {
  for (const Example& example : Examples()) {
    SCOPED_TRACE(example.name);
    EXPECT_EQ(ModelLines(example.bytes), example.lines);
    EXPECT_EQ(CheckReaderAgainstModel(example.bytes, {512}, kFullStringSpaceBytes), "");
    EXPECT_EQ(CheckReaderAgainstModel(example.bytes, {1}, kFullStringSpaceBytes), "");
  }
}

// The check knows which outcome each length calls for: a line of 32766
// bytes is delivered and one of 32767 raises 5 where the string space is
// large; with the full string space a line of 20,000 bytes is delivered and
// one of 30,000 raises 14.
TEST(LineRules, LineLengthLimits) {
  constexpr std::uint32_t kLargeSpace = 200000;
  const std::string spread_with_nul = [] {
    std::string bytes;
    for (int i = 0; i < 32766; ++i) bytes += i % 4 == 0 ? "\000a"s : "a"s;
    return bytes;
  }();
  struct Case {
    const char* name;
    std::string bytes;
    std::uint32_t capacity;
  };
  const std::vector<Case> cases = {
      {"32766 bytes", std::string(32766, 'a') + "\r\nb", kLargeSpace},
      {"32766 bytes among 0x00", spread_with_nul + "\r\nb", kLargeSpace},
      {"32766 bytes ending in LFs", std::string(32760, 'a') + std::string(6, '\n'), kLargeSpace},
      {"32767 bytes", "ab\r" + std::string(32767, 'a') + "\r\nb", kLargeSpace},
      {"32767 bytes ending in LF CR", "ab\r" + std::string(32765, 'a') + "\n\r", kLargeSpace},
      {"far too long", std::string(60000, 'b'), kLargeSpace},
      {"20000 bytes, full space", std::string(20000, 'a') + "\r\nb", kFullStringSpaceBytes},
      {"30000 bytes, full space", "ab\r" + std::string(30000, 'a') + "\r\nb",
       kFullStringSpaceBytes},
  };
  const std::vector<std::vector<std::uint16_t>> splits = {{512}, {1}, {7, 300, 511}};
  for (const Case& c : cases) {
    for (const std::vector<std::uint16_t>& split : splits) {
      SCOPED_TRACE(std::string(c.name) + ", first read size " + std::to_string(split[0]));
      EXPECT_EQ(CheckReaderAgainstModel(c.bytes, split, c.capacity), "");
    }
  }
}

// The reader takes a line that its buffer holds whole in one step; around
// the edges of that step (a full 255-byte stage, a line end at the end of a
// block, 0x1A right after the CR, a string space that runs out at the line)
// it must read exactly as the byte-wise rules do.
TEST(LineRules, LinesAtTheEdgesOfTheOneStepRead) {
  std::vector<std::string> files;
  for (const std::size_t length : {std::size_t{253}, std::size_t{254}, std::size_t{255},
                                   std::size_t{256}, std::size_t{510}, std::size_t{511}}) {
    const std::string line(length, 'q');
    std::string twice = line;
    twice += "\r\n";
    twice += line;
    twice += "\r\nz";
    files.push_back(twice);
    files.push_back(line + "\r\032");
    files.push_back(line + "\rx\r\n");
    // The line's CR the last byte of the first or second block.
    const std::size_t cr_at = length + 4 <= 511 ? 511 : 1023;
    std::string after_a_block = std::string(cr_at - length - 2, 'p');
    after_a_block += "\r\n";
    after_a_block += line;
    after_a_block += "\r\n";
    files.push_back(after_a_block);
  }
  for (const std::string& file : files) {
    // The channel's block takes 550 bytes; the rest runs out at one of
    // the lines, or at none.
    for (const std::uint32_t capacity :
         {550u + 255u, 550u + 256u, 550u + 258u, 550u + 520u, 550u + 770u, kFullStringSpaceBytes}) {
      SCOPED_TRACE(std::to_string(file.size()) + " bytes, space " + std::to_string(capacity));
      EXPECT_EQ(CheckReaderAgainstModel(file, {512}, capacity), "");
      EXPECT_EQ(CheckReaderAgainstModel(file, {7, 300, 511}, capacity), "");
    }
  }
}

// A book or a contact list with LFs and no CR before its end is read by LF;
// one CR anywhere before the end keeps the CR rules for the whole file. The
// look finds bytes after the first 0x1A that are not 0x1A.
TEST(LineRules, RunFilesWithLineFeedEnds) {
  const std::vector<Example> examples = {
      {"LF line ends", "a\nb\n", {"a", "b"}},
      {"a last line without LF", "a\nb", {"a", "b"}},
      {"an empty line", "a\n\nb\n", {"a", "", "b"}},
      {"one LF alone", "\n", {""}},
      {"0x00 dropped", "a\0\nb\0\0\n"s, {"a", "b"}},
      {"a CR after 0x1A does not count", "a\nb\n\x1A\r\nc\r\n", {"a", "b"}},
      {"one CR keeps the CR rules", "a\nb\r\nc\n", {"a\nb", "c\n"}},
      {"no LF at all", "ab", {"ab"}},
      {"only marks after the mark", "a\nb\n\x1A\x1A\x1A", {"a", "b"}},
      {"a mark first, data after it",
       "\x1A\x1A"
       "a\n",
       {}},
  };
  for (const Example& example : examples) {
    SCOPED_TRACE(example.name);
    EXPECT_EQ(ModelLines(example.bytes, /*as_run_file=*/true), example.lines);
    for (const std::uint16_t read : {std::uint16_t{1}, std::uint16_t{3}, std::uint16_t{512}}) {
      EXPECT_EQ(CheckReaderAgainstModel(example.bytes, {read}, kFullStringSpaceBytes, true), "");
    }
  }
  // Across blocks: the look reads a whole long file and goes back to its
  // start.
  std::string long_list;
  std::vector<std::string> long_lines;
  for (int i = 0; i < 300; ++i) {
    long_lines.push_back("line" + std::to_string(i));
    long_list += long_lines.back() + "\n";
  }
  EXPECT_EQ(ModelLines(long_list, true), long_lines);
  EXPECT_EQ(CheckReaderAgainstModel(long_list, {512}, kFullStringSpaceBytes, true), "");
  EXPECT_EQ(CheckReaderAgainstModel(long_list, {7, 300}, kFullStringSpaceBytes, true), "");
}

// Bytes drawn mostly from the ones the rules are about, in three mixes so
// that short lines, lines of some dozens of bytes and lines of a thousand
// bytes and more are all common; a quarter of the files has 0x1A among its
// bytes and a quarter runs on a string space so small that the longest lines
// raise 14.
TEST(LineRules, RandomFilesAgreeWithTheModel) {
  constexpr int kFiles = 3000;
  constexpr std::size_t kLongestFile = 2000;
  constexpr std::uint32_t kSmallSpace = 1500;
  enum Symbol { kA, kB, kCr, kLf, kNul, kEndMark, kAnyByte };
  std::mt19937 random(20240611);
  std::uniform_int_distribution<std::size_t> length_of(0, kLongestFile);
  std::uniform_int_distribution<int> any_byte(0, 255);
  std::uniform_int_distribution<int> quarter(0, 3);
  std::uniform_int_distribution<std::uint16_t> small_read(1, 8);
  std::uniform_int_distribution<std::uint16_t> any_read(1, 512);
  std::uniform_int_distribution<int> read_count(1, 4);

  for (int file = 0; file < kFiles; ++file) {
    const double end_mark = quarter(random) == 0 ? 1 : 0;
    std::discrete_distribution<int> symbol_of;
    switch (file % 3) {
      case 0: symbol_of = std::discrete_distribution<int>({20, 20, 20, 20, 15, end_mark, 5}); break;
      case 1: symbol_of = std::discrete_distribution<int>({45, 45, 2, 3, 4, end_mark, 1}); break;
      default: symbol_of = std::discrete_distribution<int>({45, 45, 0.1, 1, 4, end_mark, 1}); break;
    }
    std::string bytes;
    const std::size_t length = length_of(random);
    for (std::size_t i = 0; i < length; ++i) {
      switch (symbol_of(random)) {
        case kA: bytes += 'a'; break;
        case kB: bytes += 'b'; break;
        case kCr: bytes += '\r'; break;
        case kLf: bytes += '\n'; break;
        case kNul: bytes += '\0'; break;
        case kEndMark: bytes += '\x1A'; break;
        default: bytes += static_cast<char>(any_byte(random)); break;
      }
    }
    std::vector<std::uint16_t> split;
    for (int i = read_count(random); i > 0; --i) {
      split.push_back(quarter(random) < 2 ? small_read(random) : any_read(random));
    }
    const std::uint32_t capacity = quarter(random) == 0 ? kSmallSpace : kFullStringSpaceBytes;
    ASSERT_EQ(CheckReaderAgainstModel(bytes, split, capacity), "") << "random file " << file;
    // Read once more as the book and the contact list are: a file of LFs
    // and no CR then has LF line ends.
    ASSERT_EQ(CheckReaderAgainstModel(bytes, split, capacity, /*as_run_file=*/true), "")
        << "random file " << file << " as a run file";
  }
}

}  // namespace
}  // namespace trovelin
