// DeviceFailures: the one table of device failures that the tests run
// through the program's critical-error handler, each row with the error it
// must give, the message of its report and whether it releases the channel
// being opened or closed.
//
// The numbers and messages are written out here, not taken from the
// program, so that a fault in the handler's table cannot agree with itself.
#ifndef TROVELIN_TESTS_SUPPORT_DEVICE_FAILURES_H_
#define TROVELIN_TESTS_SUPPORT_DEVICE_FAILURES_H_

#include <string_view>
#include <vector>

#include "tests/support/simulated_dos.h"

namespace trovelin {

struct DeviceFailureRow {
  std::string_view name;
  DosFailure failure;
  int number;             // the error the run ends with
  std::string_view text;  // its message
  bool releases;          // the channel being opened or closed is released before the report
};

// Every device-error code, disk and character device where it differs, and
// the extended errors that take precedence (sharing and lock violations).
const std::vector<DeviceFailureRow>& DeviceFailures();

}  // namespace trovelin

#endif  // TROVELIN_TESTS_SUPPORT_DEVICE_FAILURES_H_
