#include "platform/standard_streams.h"

#include <windows.h>

#include <shellapi.h>  // after windows.h, whose types it uses

#include "platform/win32/text.h"

namespace trovelin {

std::vector<std::string> CommandLineWords(int, char**) {
  // The words after the program's name, in UTF-8, as the wide command line
  // holds them (never through the ANSI code page). "/?", the Windows way of
  // asking for the usage text, comes back as "--help".
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (words == nullptr) return arguments;
  for (int i = 1; i < count; ++i) {
    const std::wstring_view word(words[i]);
    arguments.push_back(word == L"/?" ? std::string("--help") : Utf8FromWide(word));
  }
  ::LocalFree(words);
  return arguments;
}

std::optional<std::string> WriteStandardStream(StandardStream stream, std::string_view text) {
  // Through the standard handle, as the bytes stand: the C runtime's text
  // mode would put a CR before each LF.
  HANDLE output =
      ::GetStdHandle(stream == StandardStream::kError ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  if (output == nullptr || output == INVALID_HANDLE_VALUE) {
    return Win32ErrorText(ERROR_INVALID_HANDLE);
  }
  while (!text.empty()) {
    DWORD put = 0;
    const DWORD count = text.size() > 0xFFFF ? 0xFFFF : static_cast<DWORD>(text.size());
    if (::WriteFile(output, text.data(), count, &put, nullptr) == 0) {
      return Win32ErrorText(::GetLastError());
    }
    // Nothing taken and no reason: a full device.
    if (put == 0) return Win32ErrorText(ERROR_DISK_FULL);
    text.remove_prefix(put);
  }
  return std::nullopt;
}

}  // namespace trovelin
