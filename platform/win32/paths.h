// Windows paths as the file calls of Win32Dos take them: "\\?\"-prefixed,
// so that paths up to 32,767 characters work.
#ifndef TROVELIN_PLATFORM_WIN32_PATHS_H_
#define TROVELIN_PLATFORM_WIN32_PATHS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trovelin {

// The longest path the wide-character calls take, the prefix included.
inline constexpr std::size_t kLongestNativePath = 32767;
// The prefix of a path that Windows takes as it stands, and the prefix of
// such a network path ("\\?\UNC\server\share\...").
inline constexpr std::wstring_view kLongPathPrefix = L"\\\\?\\";
inline constexpr std::wstring_view kNetworkPathPrefix = L"\\\\?\\UNC\\";

// True when `text` begins with `start`.
bool StartsWith(std::wstring_view text, std::wstring_view start);

// A Windows path without its "\\?\" prefix: "X:\..." or "\\server\...";
// a path without the prefix as it stands.
std::wstring WithoutLongPathPrefix(std::wstring path);

// The process's current directory, without the "\\?\" prefix and without a
// trailing separator (a drive's root is "X:"); nothing when the system
// does not give it.
std::optional<std::wstring> ProcessDirectory();

// The attributes of the file or folder of the Windows path `native`, as
// GetFileAttributesW gives them (INVALID_FILE_ATTRIBUTES when it has none).
std::uint32_t AttributesOf(const std::wstring& native);

// The folder that holds the file of the Windows path `native` (a drive's
// root as "\\?\X:\"); empty when there is none.
std::wstring FolderOf(std::wstring native);

}  // namespace trovelin

#endif  // TROVELIN_PLATFORM_WIN32_PATHS_H_
