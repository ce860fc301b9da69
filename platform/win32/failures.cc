#include "platform/win32/failures.h"

#include <array>
#include <initializer_list>

#include "platform/dos.h"

namespace trovelin {
namespace {

using Calls = std::uint16_t;

constexpr Calls Bit(Win32Call call) {
  return static_cast<Calls>(1u << static_cast<unsigned>(call));
}

constexpr Calls Of(std::initializer_list<Win32Call> calls) {
  Calls bits = 0;
  for (const Win32Call call : calls) bits = static_cast<Calls>(bits | Bit(call));
  return bits;
}

constexpr Calls kAnyCall = 0xFFFF;
constexpr Calls kOpening =
    Of({Win32Call::kOpenForReading, Win32Call::kOpenForWriting, Win32Call::kCreate});

constexpr Win32Answer Refusal(std::uint16_t code, std::uint16_t extended) {
  return {false, 0, code, extended};
}
constexpr Win32Answer Device(std::uint8_t code) {
  return {true, code, dos_error::kGeneralFailure, dos_error::kFailOnCriticalError};
}

// One row: an error, the kinds of call it applies to, and the answer. The
// first row that matches holds.
struct Row {
  std::uint32_t error;
  Calls calls;
  Win32Answer answer;
};

namespace e = win32_error;

constexpr std::array kRows = {
    // A full disk: a create could make no directory entry; a flush or close
    // could not store the data. (A write stops short instead.)
    Row{e::kDiskFull, Bit(Win32Call::kCreate),
        Refusal(dos_error::kAccessDenied, dos_error::kCannotMakeDirectoryEntry)},
    Row{e::kHandleDiskFull, Bit(Win32Call::kCreate),
        Refusal(dos_error::kAccessDenied, dos_error::kCannotMakeDirectoryEntry)},
    Row{e::kDiskFull, kAnyCall, Refusal(dos_error::kHandleDiskFull, dos_error::kHandleDiskFull)},
    Row{e::kHandleDiskFull, kAnyCall,
        Refusal(dos_error::kHandleDiskFull, dos_error::kHandleDiskFull)},
    // A file in use by another program: DOS's sharing answers.
    Row{e::kSharingViolation, kAnyCall,
        Refusal(dos_error::kAccessDenied, dos_error::kSharingViolation)},
    Row{e::kLockViolation, kAnyCall, Refusal(dos_error::kAccessDenied, dos_error::kLockViolation)},
    // A name the file system cannot take, or one too long: no such path.
    Row{e::kInvalidName, kOpening, Refusal(dos_error::kPathNotFound, dos_error::kPathNotFound)},
    Row{e::kBadPathname, kOpening, Refusal(dos_error::kPathNotFound, dos_error::kPathNotFound)},
    Row{e::kFilenameExcedRange, kOpening,
        Refusal(dos_error::kPathNotFound, dos_error::kPathNotFound)},
    Row{e::kDirectory, kOpening, Refusal(dos_error::kPathNotFound, dos_error::kPathNotFound)},
    // A create of a name that is taken.
    Row{e::kAlreadyExists, kOpening, Refusal(dos_error::kFileExists, dos_error::kFileExists)},
    // The file pointer cannot go there (before the start, on a device).
    Row{e::kNegativeSeek, Bit(Win32Call::kSeek), Refusal(1, 1)},
    Row{e::kSeekOnDevice, Bit(Win32Call::kSeek), Refusal(1, 1)},
    Row{e::kInvalidParameter, Bit(Win32Call::kSeek), Refusal(1, 1)},
    Row{e::kInvalidFunction, Bit(Win32Call::kSeek), Refusal(1, 1)},
    // An I/O error of the device: a fault of the transfer that met it.
    Row{e::kIoDevice, Bit(Win32Call::kRead), Device(device_error::kReadFault)},
    Row{e::kIoDevice, Of({Win32Call::kWrite, Win32Call::kClose, Win32Call::kCommit}),
        Device(device_error::kWriteFault)},
    Row{e::kIoDevice, kAnyCall, Device(device_error::kGeneralFailure)},
    // Out of memory in the system: DOS's code 8.
    Row{e::kNotEnoughMemory, kAnyCall, Refusal(8, 8)},
    Row{e::kOutOfMemory, kAnyCall, Refusal(8, 8)},
};

// The DOS codes that the Win32 codes of the same number stand for.
constexpr std::array<std::uint32_t, 6> kPassingThrough = {
    e::kFileNotFound, e::kPathNotFound,  e::kTooManyOpenFiles,
    e::kAccessDenied, e::kInvalidHandle, e::kFileExists,
};

}  // namespace

Win32Answer Win32FailureOf(std::uint32_t error, Win32Call call) {
  // 19 to 31 are the device failures, in the order of the critical-error
  // codes: 19 write-protected is code 0, 31 general failure is code 0Ch.
  if (error >= e::kWriteProtect && error <= e::kGenFailure) {
    return Device(static_cast<std::uint8_t>(error - e::kWriteProtect));
  }
  for (const Row& row : kRows) {
    if (row.error == error && (row.calls & Bit(call)) != 0) return row.answer;
  }
  for (const std::uint32_t passing : kPassingThrough) {
    if (passing == error) {
      const auto code = static_cast<std::uint16_t>(error);
      return Refusal(code, code);
    }
  }
  return Refusal(dos_error::kGeneralFailure, dos_error::kGeneralFailure);
}

bool IsDiskFull(std::uint32_t error) {
  return error == e::kDiskFull || error == e::kHandleDiskFull;
}

}  // namespace trovelin
