/*
 * Sets the error mode, which child processes inherit by default.
 */
#include "platform/win32/process.h"

#include <windows.h>

namespace trovelin {

void PrepareHostProcess() { ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX); }

}  // namespace trovelin
