#include "platform/posix/failures.h"

#include <cerrno>

#include "platform/dos.h"

namespace trovelin {

namespace {

constexpr HostCallSet Set(std::initializer_list<HostCall> calls) {
  HostCallSet set = 0;
  for (const HostCall call : calls) set |= CallSetOf(call);
  return set;
}

constexpr HostCallSet kAnyCall = ~HostCallSet{0};
constexpr HostCallSet kOpening =
    Set({HostCall::kOpenForReading, HostCall::kOpenForWriting, HostCall::kCreate});
constexpr HostCallSet kOpeningExisting =
    Set({HostCall::kOpenForReading, HostCall::kOpenForWriting});
// Calls that only look at data: to them a read-only disk is no failure of
// the disk.
constexpr HostCallSet kReadingOnly =
    Set({HostCall::kOpenForReading, HostCall::kRead, HostCall::kSeek});
// Calls whose failure loses data that the run has handed over.
constexpr HostCallSet kStoring = Set({HostCall::kWrite, HostCall::kClose, HostCall::kSync,
                                      HostCall::kRename, HostCall::kCopyRights});
constexpr HostCallSet kTransferring = kStoring | CallSetOf(HostCall::kRead);

constexpr HostAnswer Refusal(std::uint16_t code, std::uint16_t extended) {
  return {HostAnswer::Kind::kRefusal, code, extended, 0};
}
constexpr HostAnswer Refusal(std::uint16_t code) { return Refusal(code, code); }
constexpr HostAnswer Device(std::uint8_t device_code) {
  return {HostAnswer::Kind::kDeviceFailure, 0, 0, device_code};
}
constexpr HostAnswer kMissingName{HostAnswer::Kind::kMissingName, 0, 0, 0};

using namespace dos_error;  // NOLINT(google-build-using-namespace): the table reads as DOS codes

constexpr HostFailureRow kRows[] = {
    // Disks that are not there.
    {ENXIO, kAnyCall, Device(device_error::kNotReady),
     "no device behind the name: drive not ready"},
#ifdef ENOMEDIUM
    {ENOMEDIUM, kAnyCall, Device(device_error::kNotReady), "no medium in the drive"},
#endif
    // A read-only file system is a write-protected disk to whatever would
    // change it; to a call that only reads, it is a plain refusal.
    {EROFS, kReadingOnly, Refusal(kAccessDenied), "reading needs no writable disk: a refusal"},
    {EROFS, kAnyCall, Device(device_error::kWriteProtected), "a change to a read-only disk"},
    // Input/output errors of the disk itself.
    {EIO, CallSetOf(HostCall::kRead), Device(device_error::kReadFault), "the disk failed a read"},
    {EIO, kStoring, Device(device_error::kWriteFault), "the disk failed to store data"},
    {EIO, kAnyCall, Device(device_error::kGeneralFailure), "the disk failed otherwise"},
    // Names that lead nowhere.
    {ENOENT, CallSetOf(HostCall::kCreate), Refusal(kPathNotFound),
     "a new file's name is missing only when its folder is"},
    {ENOENT, kOpeningExisting, kMissingName, "no file, or no folder on the way"},
    {ENOENT, kAnyCall, Refusal(kFileNotFound), "a delete or rename of a name that is not there"},
    {ENOTDIR, kOpening, Refusal(kPathNotFound), "a file stands where a folder must be"},
    {ENAMETOOLONG, kOpening, Refusal(kPathNotFound), "a name longer than the host takes"},
    {ELOOP, kOpening, Refusal(kPathNotFound), "links that never end in a file"},
    // Files that may not be opened.
    {EACCES, kOpening, Refusal(kAccessDenied), "no permission"},
    {EPERM, kOpening, Refusal(kAccessDenied), "the operation is not permitted"},
    {EISDIR, kOpening, Refusal(kAccessDenied), "a folder is no file"},
    {EACCES, CallSetOf(HostCall::kSync), Refusal(kAccessDenied),
     "a folder that may not be opened to be synced"},
    {EPERM, CallSetOf(HostCall::kSync), Refusal(kAccessDenied),
     "a folder that may not be opened to be synced"},
    {EMFILE, kOpening, Refusal(kTooManyOpenFiles), "no descriptor left in the process"},
    {ENFILE, kOpening, Refusal(kTooManyOpenFiles), "no descriptor left in the system"},
    {ETXTBSY, kOpening, Refusal(kAccessDenied, kSharingViolation),
     "a program that runs from the file shares it with no writer"},
    {EEXIST, kOpening, Refusal(kFileExists), "a new name that is taken"},
    // Room for a new directory entry, or for data.
    {ENOSPC, CallSetOf(HostCall::kCreate), Refusal(kAccessDenied, kCannotMakeDirectoryEntry),
     "no room for the new name"},
    {EDQUOT, CallSetOf(HostCall::kCreate), Refusal(kAccessDenied, kCannotMakeDirectoryEntry),
     "no quota for the new name"},
    {ENOSPC, kAnyCall, Refusal(kHandleDiskFull), "the disk is full"},
    {EDQUOT, kAnyCall, Refusal(kHandleDiskFull), "the quota is used up"},
    {EFBIG, kAnyCall, Refusal(kHandleDiskFull), "the file may grow no more: a full disk"},
    // A region locked by another process.
    {EAGAIN, kTransferring, Refusal(kAccessDenied, kLockViolation),
     "a transfer that a lock holds back"},
#if EWOULDBLOCK != EAGAIN
    {EWOULDBLOCK, kTransferring, Refusal(kAccessDenied, kLockViolation),
     "a transfer that a lock holds back"},
#endif
    {EBADF, kAnyCall, Refusal(kInvalidHandle), "no such open handle (or not open for this)"},
    // Positions that the file cannot take.
    {ESPIPE, CallSetOf(HostCall::kSeek), Refusal(kInvalidFunction), "a pipe has no position"},
    {EINVAL, CallSetOf(HostCall::kSeek), Refusal(kInvalidFunction), "a position below 0"},
    {EOVERFLOW, CallSetOf(HostCall::kSeek), Refusal(kInvalidFunction), "a position beyond 32 bits"},
};

}  // namespace

std::span<const HostFailureRow> HostFailureTable() { return kRows; }

HostAnswer HostFailureOf(int error, HostCall call) {
  for (const HostFailureRow& row : kRows) {
    if (row.error == error && (row.calls & CallSetOf(call)) != 0) return row.answer;
  }
  // Whatever else befalls a call is a general failure.
  return Refusal(kGeneralFailure);
}

}  // namespace trovelin
