#include "platform/start_folder.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32_text.h"
#else
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace trovelin {

#ifdef _WIN32
std::optional<std::string> EnterStartFolder(std::string_view folder) {
  const std::optional<std::wstring> wide = WideFromUtf8(folder);
  if (!wide || wide->empty()) return Win32ErrorText(ERROR_PATH_NOT_FOUND);
  if (::SetCurrentDirectoryW(wide->c_str()) != 0) return std::nullopt;
  return Win32ErrorText(::GetLastError());
}
#else
std::optional<std::string> EnterStartFolder(std::string_view folder) {
  const std::string path(folder);
  if (::chdir(path.c_str()) == 0) return std::nullopt;
  return std::string(std::strerror(errno));
}
#endif

}  // namespace trovelin
