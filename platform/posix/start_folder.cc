/*
 * Switches the process's working directory with chdir and turns a failure into errno's text.
 */
#include "platform/start_folder.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace trovelin {

std::optional<std::string> EnterStartFolder(std::string_view folder) {
  // chdir needs a terminating NUL, which a string_view need not have.
  const std::string path(folder);
  if (::chdir(path.c_str()) == 0) return std::nullopt;
  return std::string(std::strerror(errno));
}

}  // namespace trovelin
