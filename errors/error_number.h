// The numbers of the run-time errors that the program raises. Their texts
// are in RunErrorMessages (errors/run_error_messages.h).
#ifndef TROVELIN_ERRORS_ERROR_NUMBER_H_
#define TROVELIN_ERRORS_ERROR_NUMBER_H_

#include <cstdint>

namespace trovelin {

using ErrorNumber = std::uint8_t;

namespace error {
// Each number here has its row in kRunErrorMessages (errors/run_error_messages.cc). One added here
// alone still compiles, but RunErrorMessage then gives it the fallback text. The values must
// differ, since that lookup stops at the first match, and must fit the 0 to 255 of ErrorNumber. No
// constant is 0, the number a RunError holds until one is set.
inline constexpr ErrorNumber kIllegalFunctionCall = 5;
inline constexpr ErrorNumber kOverflow = 6;
inline constexpr ErrorNumber kOutOfMemory = 7;
inline constexpr ErrorNumber kSubscriptOutOfRange = 9;
inline constexpr ErrorNumber kDivisionByZero = 11;
inline constexpr ErrorNumber kOutOfStringSpace = 14;
inline constexpr ErrorNumber kDeviceTimeout = 24;
inline constexpr ErrorNumber kDeviceFault = 25;
// The numbers have gaps: 26, between this one and the one before it, has no text, so a range test
// cannot stand in for HasRunErrorMessage.
inline constexpr ErrorNumber kOutOfPaper = 27;
inline constexpr ErrorNumber kBadFileNameOrNumber = 52;
inline constexpr ErrorNumber kFileNotFound = 53;
inline constexpr ErrorNumber kBadFileMode = 54;
inline constexpr ErrorNumber kFileAlreadyOpen = 55;
inline constexpr ErrorNumber kDeviceIoError = 57;
inline constexpr ErrorNumber kDiskFull = 61;
inline constexpr ErrorNumber kInputPastEndOfFile = 62;
inline constexpr ErrorNumber kBadRecordNumber = 63;
inline constexpr ErrorNumber kBadFileName = 64;
inline constexpr ErrorNumber kTooManyFiles = 67;
inline constexpr ErrorNumber kDeviceUnavailable = 68;
inline constexpr ErrorNumber kPermissionDenied = 70;
inline constexpr ErrorNumber kDiskNotReady = 71;
inline constexpr ErrorNumber kDiskMediaError = 72;
inline constexpr ErrorNumber kPathFileAccessError = 75;
inline constexpr ErrorNumber kPathNotFound = 76;
}  // namespace error

}  // namespace trovelin

#endif  // TROVELIN_ERRORS_ERROR_NUMBER_H_
