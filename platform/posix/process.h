// The process that PosixDos runs in: what it sets up at the start so that a
// run can always report. The break keys that it blocks are let through by
// the console calls (platform/posix/console.cc).
#ifndef TROVELIN_PLATFORM_POSIX_PROCESS_H_
#define TROVELIN_PLATFORM_POSIX_PROCESS_H_

#include <sys/stat.h>

#include <array>
#include <optional>

namespace trovelin {

// Blocks SIGPIPE (a report that cannot be written is dropped) and SIGXFSZ
// (a file-size limit is a full disk, the write comes back short) for the
// rest of the process, and, in the same call, SIGINT and SIGQUIT, which wait
// until PosixDos lets them through (the break keys are noticed at its console
// calls, as DOS notices them at its own calls). Opens /dev/null on each
// standard handle that the caller left closed, so that no file the run opens
// takes its number and receives the report. Gives back the status of each
// standard handle that was open (the question of whether it is the console
// needs it); nothing for one that was not.
std::array<std::optional<struct stat>, 3> PrepareHostProcess();

}  // namespace trovelin

#endif  // TROVELIN_PLATFORM_POSIX_PROCESS_H_
