/*
 * Throws run errors stamped with the address current at the throw, without a diagnostic.
 */
#include "runtime/run_error.h"

#include "runtime/run_error_messages.h"

namespace trovelin {

std::string_view RunError::Message() const { return RunErrorMessage(number); }

void RaiseRunError(ErrorNumber number) {
  throw RunError{number, CurrentErrorAddress()};
}

}  // namespace trovelin
