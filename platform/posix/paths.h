// Host paths as the host's file calls of PosixDos take them.
#ifndef TROVELIN_PLATFORM_POSIX_PATHS_H_
#define TROVELIN_PLATFORM_POSIX_PATHS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trovelin {

// The host's one drive, C: its letter and its number (1 for A).
inline constexpr char kHostDrive = 'C';
inline constexpr std::uint8_t kHostDriveNumber = 3;

// The folder that holds `host_path`: "." for a bare name, "/" for a name
// in the root.
std::string FolderOf(const std::string& host_path);

// The names of `path` between its "/", in order, empty ones left out.
std::vector<std::string> NamesOf(std::string_view path);

// True when the folder that holds `host_path` exists (a bare name's folder
// is the current one, which is there without asking).
bool FolderExists(const std::string& host_path);

}  // namespace trovelin

#endif  // TROVELIN_PLATFORM_POSIX_PATHS_H_
