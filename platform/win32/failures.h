// Win32FailureOf: the one mapping of Win32 error codes onto DOS answers, for
// the Win32 host (platform/win32/dos.h).
//
// Most Win32 error codes are the DOS extended error codes and pass through:
// 2 file not found, 3 path not found, 4 too many open files, 5 access
// denied, 6 invalid handle, 80 file exists. The others are rows of one table
// (failures.cc), keyed by the error and the kind of call:
// - 32 and 33 (sharing and lock violation) are code 5 with that extended
//   error, so that a file in use by another program counts as locked;
// - 19 to 31 are device failures, critical-error code (error - 19), as DOS
//   numbers them: 19 write-protected, 21 not ready, 23 CRC error, ...;
// - 39 and 112 (disk full) are a short write for a write (the host stops
//   and reports what it wrote, not an answer from this table), code 5 with
//   extended 82 for a create, code 39 with extended 39 elsewhere (a flush);
// - invalid names and names too long are 3 for an open or create;
// - a failed move of the file pointer is code 1;
// - 1117 (an I/O error of the device) is a read fault, a write fault or a
//   general failure, after the kind of call;
// - anything else is code 31 with extended 31 (general failure).
//
// The numbers are written out here: the table does not need <windows.h>, so
// that it can be tested on any host.
#ifndef TROVELIN_PLATFORM_WIN32_FAILURES_H_
#define TROVELIN_PLATFORM_WIN32_FAILURES_H_

#include <cstdint>

namespace trovelin {

// The kinds of Win32 call whose failures map differently.
enum class Win32Call : std::uint8_t {
  kOpenForReading,
  kOpenForWriting,
  kCreate,
  kClose,
  kRead,
  kWrite,
  kSeek,
  kCommit,  // flush, rights, attributes, the move over the old file, the folder
  kOther,   // delete, the folder lock, queries
};

// A refusal (code and extended error), or a device failure that goes to the
// critical-error handler with `device_code` first.
struct Win32Answer {
  bool is_device_failure = false;
  std::uint8_t device_code = 0;
  std::uint16_t code = 0;
  std::uint16_t extended = 0;

  bool operator==(const Win32Answer&) const = default;
};

namespace win32_error {
inline constexpr std::uint32_t kInvalidFunction = 1;
inline constexpr std::uint32_t kFileNotFound = 2;
inline constexpr std::uint32_t kPathNotFound = 3;
inline constexpr std::uint32_t kTooManyOpenFiles = 4;
inline constexpr std::uint32_t kAccessDenied = 5;
inline constexpr std::uint32_t kInvalidHandle = 6;
inline constexpr std::uint32_t kNotEnoughMemory = 8;
inline constexpr std::uint32_t kOutOfMemory = 14;
inline constexpr std::uint32_t kWriteProtect = 19;
inline constexpr std::uint32_t kNotReady = 21;
inline constexpr std::uint32_t kCrc = 23;
inline constexpr std::uint32_t kGenFailure = 31;
inline constexpr std::uint32_t kSharingViolation = 32;
inline constexpr std::uint32_t kLockViolation = 33;
inline constexpr std::uint32_t kHandleEof = 38;
inline constexpr std::uint32_t kHandleDiskFull = 39;
inline constexpr std::uint32_t kNotSupported = 50;
inline constexpr std::uint32_t kFileExists = 80;
inline constexpr std::uint32_t kInvalidParameter = 87;
inline constexpr std::uint32_t kBrokenPipe = 109;
inline constexpr std::uint32_t kDiskFull = 112;
inline constexpr std::uint32_t kInvalidName = 123;
inline constexpr std::uint32_t kNegativeSeek = 131;
inline constexpr std::uint32_t kSeekOnDevice = 132;
inline constexpr std::uint32_t kBadPathname = 161;
inline constexpr std::uint32_t kAlreadyExists = 183;
inline constexpr std::uint32_t kFilenameExcedRange = 206;
inline constexpr std::uint32_t kDirectory = 267;
inline constexpr std::uint32_t kIoDevice = 1117;
}  // namespace win32_error

// The DOS answer to the failure `error` (a GetLastError value) of a call of
// kind `call`.
Win32Answer Win32FailureOf(std::uint32_t error, Win32Call call);

// True when `error` means a full disk: a write that meets it has written
// what it could, and the caller gets the short count.
bool IsDiskFull(std::uint32_t error);

}  // namespace trovelin

#endif  // TROVELIN_PLATFORM_WIN32_FAILURES_H_
