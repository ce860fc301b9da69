/*
 * Compares two optional byte strings and words the failure for a test log. Equal values, two
 * absent ones included, succeed at once; a single absent one is reported by presence alone;
 * otherwise a scan finds the first difference and Excerpt quotes both sides from there.
 */
#include "tests/support/byte_comparison.h"

#include <cstddef>

namespace trovelin {
namespace {

constexpr std::size_t kExcerptBytes = 40;

std::string Excerpt(const std::string& bytes, std::size_t from) {
  std::string out = "\"";
  for (std::size_t i = from; i < bytes.size() && i < from + kExcerptBytes; ++i) {
    // Unsigned, because a byte such as 0xE9 in a signed char would be negative and c >> 4 would
    // index kHex out of range; here it gives \xE9.
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c >= 0x7F) {
      constexpr std::string_view kHex = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

::testing::AssertionResult SameBytes(std::string_view what,
                                     const std::optional<std::string>& actual,
                                     const std::optional<std::string>& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  if (!actual || !expected) {
    return ::testing::AssertionFailure()
           << what << (actual ? " exists" : " is missing") << ", expected "
           << (expected ? std::to_string(expected->size()) + " bytes" : "no file");
  }
  // The scan stops at the shorter size, so for "abc" against "abcd" it ends at 3 and the excerpts
  // are "" and "d".
  std::size_t at = 0;
  while (at < actual->size() && at < expected->size() && (*actual)[at] == (*expected)[at]) ++at;
  return ::testing::AssertionFailure()
         << what << ": " << actual->size() << " bytes, expected " << expected->size()
         << "; from byte " << at << " it holds " << Excerpt(*actual, at) << " where "
         << Excerpt(*expected, at) << " was expected";
}

}  // namespace trovelin
