// RunErrorMessages: the text of each run-time error number.
#ifndef TROVELIN_ERRORS_RUN_ERROR_MESSAGES_H_
#define TROVELIN_ERRORS_RUN_ERROR_MESSAGES_H_

#include <string_view>

#include "errors/error_number.h"

namespace trovelin {

// The message of `number`, or "Unprintable error" for a number without one.
std::string_view RunErrorMessage(ErrorNumber number);

// True when `number` has a message of its own.
bool HasRunErrorMessage(ErrorNumber number);

}  // namespace trovelin

#endif  // TROVELIN_ERRORS_RUN_ERROR_MESSAGES_H_
