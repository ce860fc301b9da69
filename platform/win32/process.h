// The process that Win32Dos runs in: what it sets up at the start so that a
// run can always report (the twin of platform/posix/process.h).
#ifndef TROVELIN_PLATFORM_WIN32_PROCESS_H_
#define TROVELIN_PLATFORM_WIN32_PROCESS_H_

namespace trovelin {

// A drive that is not ready fails the call: Windows never puts a box on the
// screen to ask the user to abort or retry, for the rest of the process.
void PrepareHostProcess();

}  // namespace trovelin

#endif  // TROVELIN_PLATFORM_WIN32_PROCESS_H_
