// RunError: the one way of failing.
//
// Every failure raises a RunError through RaiseRunError and does not return.
// Nothing below the run frame (StartRun and EndRun) catches it; the frame
// writes the report and ends the run. The error carries its number and the
// ErrorAddress of the import run's call during which it was raised.
#ifndef TROVELIN_ERRORS_RUN_ERROR_H_
#define TROVELIN_ERRORS_RUN_ERROR_H_

#include <string>
#include <string_view>

#include "errors/error_address.h"
#include "errors/error_number.h"

namespace trovelin {

struct RunError {
  ErrorNumber number = 0;
  ErrorAddress address;
  // The text of the failure's line on standard error (without the
  // "trovelin: " prefix), when the code that raised it knows better than the
  // run frame what went wrong; empty otherwise.
  std::string diagnostic{};

  // The message of `number` from RunErrorMessages.
  std::string_view Message() const;
};

// Raises RunError `number` at the current call site.
[[noreturn]] void RaiseRunError(ErrorNumber number);
// The same, with the text of its line on standard error.
[[noreturn]] void RaiseRunError(ErrorNumber number, std::string diagnostic);

}  // namespace trovelin

#endif  // TROVELIN_ERRORS_RUN_ERROR_H_
