// NativeDos: the host implementation of the DOS services that this build
// runs on, chosen when the program is built: Win32Dos (platform/win32/dos.h)
// on Windows, PosixDos (platform/posix/dos.h) on a POSIX system.
#ifndef TROVELIN_PLATFORM_NATIVE_DOS_H_
#define TROVELIN_PLATFORM_NATIVE_DOS_H_

#ifdef _WIN32
#include "platform/win32/dos.h"
#else
#include "platform/posix/dos.h"
#endif

namespace trovelin {

#ifdef _WIN32
using NativeDos = Win32Dos;
#else
using NativeDos = PosixDos;
#endif

}  // namespace trovelin

#endif  // TROVELIN_PLATFORM_NATIVE_DOS_H_
