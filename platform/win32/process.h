// The process's own command line and standard handles on Windows, for the
// program's entry before any Dos exists.
#ifndef TROVELIN_PLATFORM_WIN32_PROCESS_H_
#define TROVELIN_PLATFORM_WIN32_PROCESS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trovelin {

// The words after the program's name, in UTF-8, as the wide command line
// holds them (never through the ANSI code page). "/?", the Windows way of
// asking for the usage text, comes back as "--help".
std::vector<std::string> Win32Arguments();

// Writes all of `text` to standard output, or to standard error with
// `to_error`, as it stands. 0, or the Win32 error that stopped the write
// (what is left is dropped); a handle that is not there is
// ERROR_INVALID_HANDLE.
std::uint32_t Win32WriteStandard(bool to_error, std::string_view text);

}  // namespace trovelin

#endif  // TROVELIN_PLATFORM_WIN32_PROCESS_H_
