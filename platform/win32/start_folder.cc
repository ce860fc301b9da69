/*
 * Makes a UTF-8 path the process's current folder; an empty result means success, and a string is
 * the reason for the failure.
 */
#include "platform/start_folder.h"

#include <windows.h>

#include "platform/win32/text.h"

namespace trovelin {

std::optional<std::string> EnterStartFolder(std::string_view folder) {
  const std::optional<std::wstring> wide = WideFromUtf8(folder);
  if (!wide || wide->empty()) return Win32ErrorText(ERROR_PATH_NOT_FOUND);
  if (::SetCurrentDirectoryW(wide->c_str()) != 0) return std::nullopt;
  return Win32ErrorText(::GetLastError());
}

}  // namespace trovelin
