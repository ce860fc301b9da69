// DeviceErrorHandler: the program's critical-error callback. DOS calls it
// from inside a DOS call when a device fails; it raises a RunError instead of
// answering, so DOS never asks the user whether to abort or retry.
//
// The error, by the first row that matches: a sharing or lock violation
// (extended error 32 or 33, from DOS 3.0 on) 70; write-protected 70 (after a
// disk reset); no such unit 68; out of paper 27; write fault 25; not ready
// on a disk 71; unknown media on a disk 72; not ready on a character device
// 24; any other 57.
//
// Before raising it has the channel table release what the failing call
// took (ChannelTable::ReleaseAfterFailure): all of it before 57, 70, 71 and
// 72; before 24, 25, 27 and 68 nothing but a channel whose close was cut
// short before, so EndRun never tries a close without end.
#ifndef TROVELIN_RUNTIME_DEVICE_ERROR_HANDLER_H_
#define TROVELIN_RUNTIME_DEVICE_ERROR_HANDLER_H_

#include <memory>

#include "errors/error_number.h"
#include "linefile/channel_table.h"
#include "platform/dos.h"

namespace trovelin {

// The error number for `failure`, given whether the extended error showed a
// sharing or lock violation.
ErrorNumber DeviceErrorNumber(const CriticalError& failure, bool sharing_or_lock_violation);

class DeviceErrorHandler {
 public:
  DeviceErrorHandler(Dos& dos, ChannelTable& channels) : dos_(dos), channels_(channels) {}

  // Raises the RunError for `failure`; returns (ignore) only for a failure
  // reported while its own disk reset is under way.
  CriticalAction operator()(const CriticalError& failure);

 private:
  Dos& dos_;
  ChannelTable& channels_;
  // Shared by every copy of the handler: DOS may call a copy of it for a
  // failure during the reset that another copy started.
  std::shared_ptr<bool> resetting_ = std::make_shared<bool>(false);
};

}  // namespace trovelin

#endif  // TROVELIN_RUNTIME_DEVICE_ERROR_HANDLER_H_
