/*
 * Builds the text of an expected failure report from a fixed table that pairs error numbers with
 * messages. One lookup runs from number to message and another from message to number, both by a
 * linear scan that stops at the first match. The report itself is put together piece by piece
 * around the message it is given.
 */
#include "tests/support/expected_report.h"

#include <array>
#include <utility>

namespace trovelin {
namespace {

constexpr std::string_view kUnprintable = "Unprintable error";

// Every number that has a message of its own, with the message.
constexpr std::array<std::pair<int, std::string_view>, 25> kMessages{{
    {5, "Illegal function call"},
    {6, "Overflow"},
    {7, "Out of memory"},
    {9, "Subscript out of range"},
    {11, "Division by zero"},
    {14, "Out of string space"},
    {24, "Device timeout"},
    {25, "Device fault"},
    {27, "Out of paper"},
    {52, "Bad file name or number"},
    {53, "File not found"},
    {54, "Bad file mode"},
    {55, "File already open"},
    {57, "Device I/O error"},
    {61, "Disk full"},
    {62, "Input past end of file"},
    {63, "Bad record number"},
    {64, "Bad file name"},
    {67, "Too many files"},
    {68, "Device unavailable"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {72, "Disk-media error"},
    {75, "Path/File access error"},
    {76, "Path not found"},
}};

void AppendFourHexDigits(std::string& text, std::uint16_t value) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  // Takes the highest digit first, so leading zeros stay: 0x00E6 gives 0, 0, E, 6 at shifts 12, 8,
  // 4 and 0.
  for (int shift = 12; shift >= 0; shift -= 4) text += kDigits[(value >> shift) & 0xF];
}

}  // namespace

std::string_view ExpectedMessage(int number) {
  for (const auto& [n, message] : kMessages) {
    if (n == number) return message;
  }
  return kUnprintable;
}

std::optional<int> NumberOfExpectedMessage(std::string_view message) {
  for (const auto& [n, text] : kMessages) {
    if (text == message) return n;
  }
  // The fallback text lands here because it is kept outside the table.
  return std::nullopt;
}

std::string ExpectedReport(std::string_view message, std::uint16_t offset, std::uint16_t segment) {
  std::string report = "\r\n";
  report += message;
  report += " in module TROVELIN at address ";
  // The segment is printed first although it is the last parameter, where it can have a default.
  AppendFourHexDigits(report, segment);
  report += ':';
  AppendFourHexDigits(report, offset);
  report += "\r\n";
  return report;
}

std::string ReportFor(int number, std::uint16_t offset) {
  return ExpectedReport(ExpectedMessage(number), offset);
}

}  // namespace trovelin
