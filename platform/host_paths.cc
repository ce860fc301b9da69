/*
 * Cuts a host path down to its folder and asks the system whether that exists.
 */
#include "platform/host_paths.h"

#include <sys/stat.h>

namespace trovelin {

std::string FolderOf(const std::string& host_path) {
  const std::size_t slash = host_path.rfind('/');
  if (slash == std::string::npos) return ".";
  // The root keeps its slash: "/a" gives "/", while "/x/a" gives "/x".
  return slash == 0 ? "/" : host_path.substr(0, slash);
}

bool FolderExists(const std::string& host_path) {
  if (host_path.find('/') == std::string::npos) return true;
  struct stat status {};
  return ::stat(FolderOf(host_path).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace trovelin
