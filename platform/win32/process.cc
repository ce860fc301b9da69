#include "platform/win32/process.h"

#include <windows.h>

#include <shellapi.h>  // after windows.h, whose types it uses

#include "platform/win32/text.h"

namespace trovelin {

std::vector<std::string> Win32Arguments() {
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

std::uint32_t Win32WriteStandard(bool to_error, std::string_view text) {
  HANDLE output = ::GetStdHandle(to_error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  if (output == nullptr || output == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
  while (!text.empty()) {
    DWORD put = 0;
    const DWORD count = text.size() > 0xFFFF ? 0xFFFF : static_cast<DWORD>(text.size());
    if (::WriteFile(output, text.data(), count, &put, nullptr) == 0) return ::GetLastError();
    if (put == 0) return ERROR_DISK_FULL;  // nothing taken and no reason: a full device
    text.remove_prefix(put);
  }
  return 0;
}

}  // namespace trovelin
