/*
 * Throws each failure with the call site in force at that moment; the message is looked up by
 * number only when asked for.
 */
#include "errors/run_error.h"

#include <utility>

#include "errors/run_error_messages.h"

namespace trovelin {

std::string_view RunError::Message() const { return RunErrorMessage(number); }

void RaiseRunError(ErrorNumber number) { throw RunError{number, CurrentErrorAddress(), {}}; }

void RaiseRunError(ErrorNumber number, std::string diagnostic) {
  throw RunError{number, CurrentErrorAddress(), std::move(diagnostic)};
}

}  // namespace trovelin
