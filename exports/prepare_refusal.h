// PrepareRefusal: how the prepare step stops. The one line on standard
// error that says why, and status 1: the step has no numbered report.
#ifndef TROVELIN_EXPORTS_PREPARE_REFUSAL_H_
#define TROVELIN_EXPORTS_PREPARE_REFUSAL_H_

#include <string>

namespace trovelin {

// The status of a prepare step that was refused or met bad input.
inline constexpr int kPrepareFailedStatus = 1;

struct PrepareRefusal {
  std::string text;  // the line on standard error, without "trovelin: "
};

// Stops the step with `text`; RunPrepare catches it.
[[noreturn]] inline void RefusePrepare(std::string text) { throw PrepareRefusal{std::move(text)}; }

}  // namespace trovelin

#endif  // TROVELIN_EXPORTS_PREPARE_REFUSAL_H_
