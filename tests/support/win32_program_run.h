// RunWindowsProgram: one whole run of the built Windows program, started
// with CreateProcessW as a console user's shell starts it, for the tests of
// the real .exe on Windows (and under Wine).
//
// Standard input comes from NUL; standard output and standard error go to
// capture files in a directory of their own (so that the run's directory
// holds only what the program made), or standard output is closed. A run
// that outlasts its time is ended and reported with kWindowsTimedOutStatus.
#ifndef TROVELIN_TESTS_SUPPORT_WIN32_PROGRAM_RUN_H_
#define TROVELIN_TESTS_SUPPORT_WIN32_PROGRAM_RUN_H_

#include <filesystem>
#include <string>
#include <vector>

namespace trovelin {

inline constexpr int kWindowsTimedOutStatus = 1000;

struct WindowsRunOptions {
  std::vector<std::wstring> arguments;  // after the program's name
  bool standard_output_is_closed = false;
  int timeout_seconds = 20;
};

struct WindowsRunResult {
  // The exit code; kWindowsTimedOutStatus when the time ran out, -1 when
  // the program could not be started.
  int exit_status = -1;
  std::string standard_output;
  std::string standard_error;
};

// The built trovelin.exe, found beside the test program's own folder.
std::filesystem::path BuiltProgram();

WindowsRunResult RunWindowsProgram(const std::filesystem::path& program,
                                   const std::filesystem::path& directory,
                                   const WindowsRunOptions& options = {});

}  // namespace trovelin

#endif  // TROVELIN_TESTS_SUPPORT_WIN32_PROGRAM_RUN_H_
