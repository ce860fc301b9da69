/*
 * Converts between prefixed and plain Windows paths and cuts them at backslashes, purely as text
 * except where the system is asked for the current directory or attributes.
 */
#include "platform/win32/paths.h"

#include <windows.h>

namespace trovelin {

bool StartsWith(std::wstring_view text, std::wstring_view start) {
  return text.size() >= start.size() && text.substr(0, start.size()) == start;
}

std::wstring WithoutLongPathPrefix(std::wstring path) {
  // Tested first, since the shorter prefix also begins a network path and would leave
  // "UNC\server\share".
  if (StartsWith(path, kNetworkPathPrefix)) return L"\\\\" + path.substr(kNetworkPathPrefix.size());
  if (StartsWith(path, kLongPathPrefix)) return path.substr(kLongPathPrefix.size());
  return path;
}

std::optional<std::wstring> ProcessDirectory() {
  std::wstring here(kLongestNativePath + 1, L'\0');
  const DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(here.size()), here.data());
  // A buffer too small gives the size needed, terminator included, so such a length is a failure
  // too.
  if (length == 0 || length >= here.size()) return std::nullopt;
  here.resize(length);
  here = WithoutLongPathPrefix(std::move(here));
  while (!here.empty() && here.back() == L'\\') here.pop_back();
  return here;
}

std::uint32_t AttributesOf(const std::wstring& native) {
  return ::GetFileAttributesW(native.c_str());
}

std::wstring FolderOf(std::wstring native) {
  const std::size_t separator = native.rfind(L'\\');
  if (native.empty() || separator == std::wstring::npos) return {};
  native.resize(separator);
  // "\\?\X:\a.txt" is cut to "\\?\X:", which needs its backslash back to name the root.
  if (!native.empty() && native.back() == L':') native.push_back(L'\\');
  return native;
}

}  // namespace trovelin
