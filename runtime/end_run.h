// EndRun: the end of every run, normal or failed.
//
// 1. Every channel still open is closed as CloseChannel closes it, so
//    buffered output reaches its file. A close that fails is reported like
//    any RunError, with the same address as the first report, and the
//    closing goes on with the files still open; the run then ends with the
//    number of that last report.
// 2. A signal that came during the run and did not end it (a break key, a
//    request to end the process once the new book was in place:
//    Dos::HeldSignals) gets a line on standard error saying that the run
//    went on to its end, and how that end came out.
// 3. After a failure, when both standard input and standard output are the
//    console: the key prompt, once.
// 4. The platform state that start-up changed is restored.
// 5. The process ends with `number` as its exit status: 0 after a normal
//    end, the number of the last report after a failure.
#ifndef TROVELIN_RUNTIME_END_RUN_H_
#define TROVELIN_RUNTIME_END_RUN_H_

#include "errors/error_number.h"
#include "runtime/run_frame.h"

namespace trovelin {

[[noreturn]] void EndRun(RunFrame& frame, ErrorNumber number);

}  // namespace trovelin

#endif  // TROVELIN_RUNTIME_END_RUN_H_
