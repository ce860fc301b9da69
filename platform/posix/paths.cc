/*
 * Splits host paths at "/" as plain text, and asks the system only whether a parent folder is
 * there.
 */
#include "platform/posix/paths.h"

#include <sys/stat.h>

namespace trovelin {

std::string FolderOf(const std::string& host_path) {
  const std::size_t slash = host_path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : host_path.substr(0, slash);
}

std::vector<std::string> NamesOf(std::string_view path) {
  std::vector<std::string> names;
  // For "a//b", `at` goes 0, 2, 3, 5: the empty piece at 2 is skipped.
  for (std::size_t at = 0; at <= path.size();) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    if (end > at) names.emplace_back(path.substr(at, end - at));
    at = end + 1;
  }
  return names;
}

bool FolderExists(const std::string& host_path) {
  if (host_path.find('/') == std::string::npos) return true;
  struct stat status {};
  // stat follows links, so a link to a folder counts.
  return ::stat(FolderOf(host_path).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace trovelin
