// The bytes of a failure report as the tests expect them, written out here
// by hand: the message texts are this file's own table and the address is
// spelled digit by digit. Nothing of the program's own report building is
// used, so a fault in it cannot agree with itself in a test.
//
// A report is CR LF, the message, " in module TROVELIN at address ", the
// segment and the offset as four upper-case hexadecimal digits each with ":"
// between them, and CR LF.
#ifndef TROVELIN_TESTS_SUPPORT_EXPECTED_REPORT_H_
#define TROVELIN_TESTS_SUPPORT_EXPECTED_REPORT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trovelin {

// The segment that every report of the program names.
inline constexpr std::uint16_t kExpectedSegment = 0x1C4F;

// The message of error `number`, or "Unprintable error" for a number that
// has none (0 to 255).
std::string_view ExpectedMessage(int number);

// The number whose message is `message`; nothing for any other text,
// "Unprintable error" included.
std::optional<int> NumberOfExpectedMessage(std::string_view message);

// The report of `message` at `segment`:`offset`.
std::string ExpectedReport(std::string_view message, std::uint16_t offset,
                           std::uint16_t segment = kExpectedSegment);

// The report of error `number` at call site `offset`.
std::string ReportFor(int number, std::uint16_t offset);

}  // namespace trovelin

#endif  // TROVELIN_TESTS_SUPPORT_EXPECTED_REPORT_H_
