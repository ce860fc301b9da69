/*
 * Turns a device failure into a RunError thrown out of the DOS call that met it. The handler first
 * answers the failures that must not raise, then settles the number and has the channel table
 * release channels, because nothing after the raise runs.
 */
#include "runtime/device_error_handler.h"

#include "errors/run_error.h"

namespace trovelin {
namespace {

constexpr std::uint16_t kAttributeMarksDisk = 0x0080;

}  // namespace

ErrorNumber DeviceErrorNumber(const CriticalError& failure, bool sharing_or_lock_violation) {
  // Either sign is enough: with disk_failure false and attributes 0x0080, kNotReady still gives
  // 71, not 24.
  const bool disk = failure.disk_failure || (failure.device_attributes & kAttributeMarksDisk) != 0;
  if (sharing_or_lock_violation) return error::kPermissionDenied;
  switch (failure.code) {
    case device_error::kWriteProtected: return error::kPermissionDenied;
    case device_error::kUnknownUnit: return error::kDeviceUnavailable;
    case device_error::kOutOfPaper: return error::kOutOfPaper;
    case device_error::kWriteFault: return error::kDeviceFault;
    default: break;
  }
  if (failure.code == device_error::kNotReady) {
    return disk ? error::kDiskNotReady : error::kDeviceTimeout;
  }
  if (failure.code == device_error::kUnknownMedia && disk) return error::kDiskMediaError;
  return error::kDeviceIoError;
}

CriticalAction DeviceErrorHandler::operator()(const CriticalError& failure) {
  // Tested before all else: a failure inside the DiskReset below comes back here, and would
  // otherwise start another reset or raise out of this one.
  if (*resetting_) return CriticalAction::kIgnore;
  // A temporary file being discarded after a failure is closed and removed
  // whatever its device answers; the failure already reported stands.
  if (channels_.IsCleaningUp()) return CriticalAction::kFail;
  if (failure.code == device_error::kWriteProtected) {
    // A failure reported while the reset is under way is ignored (above).
    struct Resetting {
      bool& flag;
      explicit Resetting(bool& f) : flag(f) { flag = true; }
      // Clears the flag even when DiskReset throws; left set, it would make every later failure
      // ignored.
      ~Resetting() { flag = false; }
    } resetting(*resetting_);
    dos_.DiskReset();
  }
  bool sharing_or_lock_violation = false;
  if (channels_.version().HasExtendedError()) {
    const std::uint16_t extended = dos_.ExtendedError();
    sharing_or_lock_violation =
        extended == dos_error::kSharingViolation || extended == dos_error::kLockViolation;
  }
  const ErrorNumber number = DeviceErrorNumber(failure, sharing_or_lock_violation);
  const bool releases = number == error::kDeviceIoError || number == error::kPermissionDenied ||
                        number == error::kDiskNotReady || number == error::kDiskMediaError;
  // Write-protected gives 70, so keeps_channels is false; out of paper gives 27, so it is true.
  channels_.ReleaseAfterFailure({.keeps_channels = !releases});
  RaiseRunError(number);
}

}  // namespace trovelin
