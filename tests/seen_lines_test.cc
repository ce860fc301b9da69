// The look for lines given before: a repeat is told however many lines
// stand between, and the lines kept stop at the bound while those kept are
// still told.
#include "exports/seen_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace trovelin {
namespace {

std::string Line(std::size_t i) {
  return "N" + std::to_string(i) + ",n" + std::to_string(i) + "@x.org\r\n";
}

TEST(SeenLinesTest, ARepeatIsToldAndAnyOtherLineIsNot) {
  // Up to 40 lines, each given twice at every distance from 1 to 39.
  for (std::size_t count = 1; count < 40; ++count) {
    SeenLines fresh;
    for (std::size_t i = 0; i < count; ++i) EXPECT_FALSE(fresh.SeenBefore(Line(i))) << count;
    for (std::size_t i = 0; i < count; ++i) EXPECT_TRUE(fresh.SeenBefore(Line(i))) << count;
    EXPECT_FALSE(fresh.SeenBefore(Line(count))) << count;
    EXPECT_EQ(count + 1, fresh.kept());
  }
  // Lines that differ in one byte, or only in their length, are not the same.
  SeenLines seen;
  EXPECT_FALSE(seen.SeenBefore("Ann,a@x.org\r\n"));
  EXPECT_FALSE(seen.SeenBefore("Ann,b@x.org\r\n"));
  EXPECT_FALSE(seen.SeenBefore("Ann,a@x.org\r\n\r\n"));
  EXPECT_FALSE(seen.SeenBefore(std::string("Ann,a@x.org\r\n\0", 14)));
  EXPECT_TRUE(seen.SeenBefore("Ann,a@x.org\r\n"));
  EXPECT_FALSE(seen.full());
}

TEST(SeenLinesTest, BeyondTheBoundLinesAreComparedButNotKept) {
  SeenLines seen;
  for (std::size_t i = 0; i < kMostFingerprints; ++i) ASSERT_FALSE(seen.SeenBefore(Line(i)));
  EXPECT_TRUE(seen.full());
  EXPECT_EQ(kMostFingerprints, seen.kept());
  const std::string late = Line(kMostFingerprints);
  EXPECT_FALSE(seen.SeenBefore(late));
  EXPECT_FALSE(seen.SeenBefore(late));
  EXPECT_EQ(kMostFingerprints, seen.kept());
  // The first and the last line kept are still told.
  EXPECT_TRUE(seen.SeenBefore(Line(0)));
  EXPECT_TRUE(seen.SeenBefore(Line(kMostFingerprints - 1)));
}

}  // namespace
}  // namespace trovelin
