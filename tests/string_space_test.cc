// The string space: the cost rule, the exact point at which texts (14) and
// channel blocks (7) stop fitting, room given back by TextLine, the capacity
// left by a smaller data area, and the text operations that copy into it.
#include "text/string_space.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "errors/run_error.h"
#include "tests/support/expected_texts.h"
#include "text/text_line.h"
#include "text/text_operations.h"

namespace trovelin {
namespace {

TEST(StringSpaceTest, TextCostsItsLengthPlusTwoRoundedUpToEven) {
  const std::vector<std::pair<std::size_t, std::uint32_t>> cases = {
      {0, 0},     {1, 4},     {2, 4},     {3, 6},         {4, 6},         {254, 256},
      {255, 258}, {256, 258}, {511, 514}, {32765, 32768}, {32766, 32768},
  };
  for (const auto& [length, cost] : cases) {
    SCOPED_TRACE(length);
    EXPECT_EQ(StringSpace::TextCost(length), cost);
    StringSpace space;
    const TextLine text(space, std::string(length, 'x'));
    EXPECT_EQ(space.used(), cost);
  }
}

TEST(StringSpaceTest, FullAreaAndChannelBlock) {
  StringSpace space;
  EXPECT_EQ(space.capacity(), 58090u);
  EXPECT_EQ(space.free_bytes(), 58090u);
  space.TakeBlock(512);
  EXPECT_EQ(space.used(), 550u);
  space.TakeBlock(1);
  EXPECT_EQ(space.used(), 589u);
  space.GiveBackBlock(512);
  space.GiveBackBlock(1);
  EXPECT_EQ(space.used(), 0u);
}

TEST(StringSpaceTest, TextFitsExactlyUpToTheCapacity) {
  // 8 bytes cost 10: they fit in 10 and not in 9.
  StringSpace exact(10);
  exact.ChargeText(8);
  EXPECT_EQ(exact.used(), 10u);
  EXPECT_EQ(exact.free_bytes(), 0u);
  // Nothing more fits, not even one byte; the empty text always does.
  EXPECT_EQ(ErrorOf([&] { exact.ChargeText(1); }), 14);
  EXPECT_EQ(ErrorOf([&] { const TextLine empty(exact, ""); }), 0);
  EXPECT_EQ(exact.used(), 10u);

  // The rounding counts: 7 bytes cost 10.
  StringSpace short_by_one(9);
  EXPECT_EQ(ErrorOf([&] { short_by_one.ChargeText(7); }), 14);
  EXPECT_EQ(ErrorOf([&] { const TextLine text(short_by_one, "1234567"); }), 14);
  EXPECT_EQ(short_by_one.used(), 0u);
  short_by_one.ChargeText(6);
  EXPECT_EQ(short_by_one.used(), 8u);

  // A length past any capacity is refused, not wrapped around.
  StringSpace space;
  EXPECT_EQ(ErrorOf([&] { space.ChargeText(std::numeric_limits<std::size_t>::max()); }), 14);
  EXPECT_EQ(ErrorOf([&] { space.ChargeText(std::numeric_limits<std::size_t>::max() - 1); }), 14);
  EXPECT_EQ(space.used(), 0u);
}

TEST(StringSpaceTest, BlockFitsExactlyUpToTheCapacity) {
  StringSpace exact(550);
  exact.TakeBlock(512);
  EXPECT_EQ(exact.free_bytes(), 0u);
  EXPECT_EQ(ErrorOf([&] { exact.TakeBlock(1); }), 7);
  EXPECT_EQ(exact.used(), 550u);

  StringSpace short_by_one(549);
  EXPECT_EQ(ErrorOf([&] { short_by_one.TakeBlock(512); }), 7);
  EXPECT_EQ(short_by_one.used(), 0u);

  // Texts and blocks share the room: a block that would fit alone does not
  // fit beside a text, and a text that does not fit raises 14, not 7.
  StringSpace shared(600);
  {
    const TextLine text(shared, std::string(50, 't'));  // 52
    EXPECT_EQ(ErrorOf([&] { shared.TakeBlock(512); }), 7);
    EXPECT_EQ(shared.used(), 52u);
  }
  shared.TakeBlock(512);
  EXPECT_EQ(ErrorOf([&] { const TextLine text(shared, std::string(49, 't')); }), 14);
  EXPECT_EQ(ErrorOf([&] { const TextLine text(shared, std::string(48, 't')); }), 0);
  EXPECT_EQ(shared.used(), 550u);

  StringSpace space;
  EXPECT_EQ(ErrorOf([&] { space.TakeBlock(std::numeric_limits<std::uint32_t>::max()); }), 7);
  EXPECT_EQ(space.used(), 0u);
}

TEST(StringSpaceTest, TextLineGivesItsRoomBack) {
  StringSpace space(20);
  {
    TextLine first(space, "12345678");  // 10
    EXPECT_EQ(space.used(), 10u);
    TextLine moved(std::move(first));
    EXPECT_EQ(space.used(), 10u);  // moving takes no more room
    EXPECT_EQ(moved.bytes(), "12345678");
  }
  EXPECT_EQ(space.used(), 0u);

  // A replaced text gives its room back; while the new one is made both live.
  TextLine slot(space, "12345678");    // 10
  slot = TextLine(space, "abcdefgh");  // 10 + 10 fit in 20 at once
  EXPECT_EQ(space.used(), 10u);
  EXPECT_EQ(slot.bytes(), "abcdefgh");
  EXPECT_EQ(ErrorOf([&] { slot = TextLine(space, "123456789"); }), 14);  // 10 + 12
  EXPECT_EQ(slot.bytes(), "abcdefgh");  // a refused request changes nothing
  EXPECT_EQ(space.used(), 10u);
  slot = TextLine();
  EXPECT_EQ(space.used(), 0u);
  slot = TextLine(space, std::string(18, 'z'));  // 20: all of it, once the rest is back
  EXPECT_EQ(space.used(), 20u);

  // Room freed anywhere is used again: no room is lost to holes.
  StringSpace holes(30);
  TextLine a(holes, "12345678");  // 10
  TextLine b(holes, "12345678");  // 10
  TextLine c(holes, "12345678");  // 10
  a = TextLine();
  c = TextLine();
  const TextLine wide(holes, std::string(18, 'w'));  // 20
  EXPECT_EQ(holes.used(), 30u);
}

TEST(StringSpaceTest, CapacityForDataArea) {
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> cases = {
      {65536, 58090}, {70000, 58090}, {0xFFFFFFFF, 58090}, {65535, 58089}, {60000, 52554},
      {7447, 1},      {7446, 0},      {7445, 0},           {0, 0},
  };
  for (const auto& [granted, capacity] : cases) {
    SCOPED_TRACE(granted);
    EXPECT_EQ(StringSpace::CapacityForDataArea(granted), capacity);
  }
}

TEST(TextOperationsTest, FirstPosition) {
  struct Case {
    std::string text;
    std::string pattern;
    int position;
  };
  const std::vector<Case> cases = {
      {"Ann,ann.home", ",", 4},
      {",x", ",", 1},
      {"x,", ",", 2},
      {"a,b,c", ",", 2},
      {"abc", ",", 0},
      {"", ",", 0},
      {"", "", 0},
      {"abcabc", "ca", 3},
      {"abc", "abcd", 0},
      {"abc", "abc", 1},
      {std::string("a\0b", 3), "b", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.pattern);
    EXPECT_EQ(FirstPosition(c.text, c.pattern), c.position);
  }
}

TEST(TextOperationsTest, LeftmostAndRightmostBytes) {
  struct Case {
    int count;
    std::string left;
    std::string right;
  };
  const std::string source = "abcdef";
  const std::vector<Case> cases = {
      {0, "", ""},
      {1, "a", "f"},
      {2, "ab", "ef"},
      {5, "abcde", "bcdef"},
      {6, "abcdef", "abcdef"},
      {7, "abcdef", "abcdef"},
      {32767, "abcdef", "abcdef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    StringSpace space;
    {
      const TextLine left = LeftmostBytes(space, source, c.count);
      EXPECT_EQ(left.bytes(), c.left);
      EXPECT_EQ(space.used(), StringSpace::TextCost(c.left.size()));
    }
    {
      const TextLine right = RightmostBytes(space, source, c.count);
      EXPECT_EQ(right.bytes(), c.right);
      EXPECT_EQ(space.used(), StringSpace::TextCost(c.right.size()));
    }
    EXPECT_EQ(space.used(), 0u);
  }

  StringSpace space;
  for (int negative : {-1, -32768}) {
    SCOPED_TRACE(negative);
    EXPECT_EQ(ErrorOf([&] { LeftmostBytes(space, source, negative); }), 5);
    EXPECT_EQ(ErrorOf([&] { RightmostBytes(space, source, negative); }), 5);
    EXPECT_EQ(ErrorOf([&] { LeftmostBytes(space, "", negative); }), 5);
  }
  EXPECT_EQ(LeftmostBytes(space, "", 3).bytes(), "");
  EXPECT_EQ(RightmostBytes(space, "", 0).bytes(), "");
  EXPECT_EQ(space.used(), 0u);
}

TEST(TextOperationsTest, ResultsAreCopiesInTheStringSpace) {
  StringSpace space(12);
  std::string source = "abcdef";
  const TextLine left = LeftmostBytes(space, source, 3);    // 6
  const TextLine right = RightmostBytes(space, source, 3);  // 6
  source.assign("zzzzzz");
  EXPECT_EQ(left.bytes(), "abc");
  EXPECT_EQ(right.bytes(), "def");
  EXPECT_EQ(space.used(), 12u);
  // A copy that does not fit raises 14 and takes nothing.
  EXPECT_EQ(ErrorOf([&] { LeftmostBytes(space, source, 1); }), 14);
  EXPECT_EQ(ErrorOf([&] { RightmostBytes(space, source, 1); }), 14);
  EXPECT_EQ(ErrorOf([&] { LeftmostBytes(space, source, 0); }), 0);
  EXPECT_EQ(space.used(), 12u);
}

TEST(TextOperationsTest, TextLength) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"", 0}, {"a", 1}, {"a,b", 3}, {std::string(255, 'x'), 255}, {std::string(32766, 'x'), 32766},
  };
  for (const auto& [text, length] : cases) {
    SCOPED_TRACE(length);
    EXPECT_EQ(TextLength(text), length);
  }
}

}  // namespace
}  // namespace trovelin
