// SameBytes: whether a file holds the bytes a test expects, and if not,
// where they part, without printing two whole files.
#ifndef TROVELIN_TESTS_SUPPORT_BYTE_COMPARISON_H_
#define TROVELIN_TESTS_SUPPORT_BYTE_COMPARISON_H_

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace trovelin {

// Success when `actual` is `expected`, byte for byte (no value on either
// side: no file). A failure names `what`, both sizes, the first byte that
// differs and up to 40 bytes of each side from there, CR, LF and other
// control bytes written as \r, \n and \xHH. Use as
// EXPECT_TRUE(SameBytes("addrbook.nv", dos.FileBytes(kAddressBookName), book)).
::testing::AssertionResult SameBytes(std::string_view what,
                                     const std::optional<std::string>& actual,
                                     const std::optional<std::string>& expected);

}  // namespace trovelin

#endif  // TROVELIN_TESTS_SUPPORT_BYTE_COMPARISON_H_
