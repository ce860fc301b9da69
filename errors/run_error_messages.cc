/*
 * Turns an error number into its fixed text by a search through one constant table, with a
 * fallback text for numbers that have no row.
 */
#include "errors/run_error_messages.h"

#include <array>
#include <utility>

namespace trovelin {
namespace {

// The count must follow the rows: a row too many does not compile, while a row too few leaves a
// pair of number 0 and empty text, which a lookup of 0 would then find.
constexpr std::array<std::pair<ErrorNumber, std::string_view>, 25> kRunErrorMessages{{
    {error::kIllegalFunctionCall, "Illegal function call"},
    {error::kOverflow, "Overflow"},
    {error::kOutOfMemory, "Out of memory"},
    {error::kSubscriptOutOfRange, "Subscript out of range"},
    {error::kDivisionByZero, "Division by zero"},
    {error::kOutOfStringSpace, "Out of string space"},
    {error::kDeviceTimeout, "Device timeout"},
    {error::kDeviceFault, "Device fault"},
    {error::kOutOfPaper, "Out of paper"},
    {error::kBadFileNameOrNumber, "Bad file name or number"},
    {error::kFileNotFound, "File not found"},
    {error::kBadFileMode, "Bad file mode"},
    {error::kFileAlreadyOpen, "File already open"},
    {error::kDeviceIoError, "Device I/O error"},
    {error::kDiskFull, "Disk full"},
    {error::kInputPastEndOfFile, "Input past end of file"},
    {error::kBadRecordNumber, "Bad record number"},
    {error::kBadFileName, "Bad file name"},
    {error::kTooManyFiles, "Too many files"},
    {error::kDeviceUnavailable, "Device unavailable"},
    {error::kPermissionDenied, "Permission denied"},
    {error::kDiskNotReady, "Disk not ready"},
    {error::kDiskMediaError, "Disk-media error"},
    {error::kPathFileAccessError, "Path/File access error"},
    {error::kPathNotFound, "Path not found"},
}};

// No row may use this text, because HasRunErrorMessage tells a missing row by it.
constexpr std::string_view kUnprintableError = "Unprintable error";

}  // namespace

// The view points at a string literal, so it stays valid for the whole run.
std::string_view RunErrorMessage(ErrorNumber number) {
  for (const auto& [n, text] : kRunErrorMessages) {
    if (n == number) return text;
  }
  return kUnprintableError;
}

// Compares texts, not numbers: 53 gives "File not found" and so true, 8 gives the fallback and so
// false.
bool HasRunErrorMessage(ErrorNumber number) { return RunErrorMessage(number) != kUnprintableError; }

}  // namespace trovelin
