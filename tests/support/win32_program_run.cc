/*
 * Runs a program as a child process and collects its exit code and captured output.
 * RunWindowsProgram opens inheritable handles for the child, builds a quoted command line, starts
 * the process and waits for it up to the time limit. The capture files are read only after that
 * process has ended, and their text is copied into the result because their directory is local to
 * the call.
 */
#include "tests/support/win32_program_run.h"

#include <windows.h>

#include <fstream>
#include <iterator>

#include "tests/support/scoped_temp_dir.h"

namespace trovelin {
namespace {

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An inheritable handle on `path` for the child's standard handle.
HANDLE Inheritable(const std::wstring& path, DWORD access, DWORD disposition) {
  // TRUE makes the handle inheritable; the child receives it only with this and the inherit
  // argument of CreateProcessW together.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// One word of a command line, quoted as the C runtime reads it back.
std::wstring Quoted(const std::wstring& word) {
  std::wstring quoted = L"\"";
  // Backslashes are held back until the next character shows their meaning: before a quote they
  // are doubled and one more escapes the quote, elsewhere they stay literal. One backslash and a
  // quote thus become three backslashes and a quote. An empty word still yields a pair of quotes,
  // so the argument is not lost.
  std::size_t backslashes = 0;
  for (wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  // Backslashes at the end are doubled, or the last would escape the closing quote.
  quoted.append(2 * backslashes, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

}  // namespace

std::filesystem::path BuiltProgram() {
  std::wstring self(32768, L'\0');
  const DWORD length = ::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
  // The returned length leaves out the terminator, so this cuts the unused zeros off the path.
  self.resize(length);
  return std::filesystem::path(self).parent_path() / TROVELIN_WINDOWS_BINARY;
}

WindowsRunResult RunWindowsProgram(const std::filesystem::path& program,
                                   const std::filesystem::path& directory,
                                   const WindowsRunOptions& options) {
  const ScopedTempDir capture;
  const std::filesystem::path output = capture.PathOf("stdout");
  const std::filesystem::path errors = capture.PathOf("stderr");
  WindowsRunResult result;

  HANDLE input = Inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
  // A null handle stands for closed standard output, and no capture file is made.
  HANDLE output_file = options.standard_output_is_closed
                           ? nullptr
                           : Inheritable(output.wstring(), GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE error_file = Inheritable(errors.wstring(), GENERIC_WRITE, CREATE_ALWAYS);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output_file;
  startup.hStdError = error_file;
  // The child expects its own name as the first word. CreateProcessW may write to this buffer, so
  // it has to be a modifiable string.
  std::wstring command = Quoted(program.wstring());
  for (const std::wstring& argument : options.arguments) command += L" " + Quoted(argument);
  PROCESS_INFORMATION process{};
  const std::wstring here = directory.wstring();
  const BOOL started = ::CreateProcessW(program.wstring().c_str(), command.data(), nullptr, nullptr,
                                        TRUE, 0, nullptr, here.c_str(), &startup, &process);
  // The child holds its own inherited copies, so these are closed whether or not it started.
  for (HANDLE handle : {input, output_file, error_file}) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
  // Leaves exit_status at -1 and both texts empty.
  if (started == 0) return result;
  const DWORD waited =
      ::WaitForSingleObject(process.hProcess, static_cast<DWORD>(options.timeout_seconds) * 1000);
  // Any other result ends the child. TerminateProcess only requests the end, so a second wait
  // makes sure the process is gone before the files are read.
  if (waited == WAIT_OBJECT_0) {
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    result.exit_status = static_cast<int>(code);
  } else {
    ::TerminateProcess(process.hProcess, 1);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    result.exit_status = kWindowsTimedOutStatus;
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  if (!options.standard_output_is_closed) result.standard_output = ReadAll(output);
  result.standard_error = ReadAll(errors);
  return result;
}

}  // namespace trovelin
