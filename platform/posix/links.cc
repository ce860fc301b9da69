// PosixHost: the second name of a file (the backup of the book), a call of its
// own.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/posix/host.h"

namespace trovelin {

DosResult PosixHost::Link(std::string_view existing, std::string_view new_name) {
  if (const int injected = Injected("link")) return Fail(injected, HostCall::kRename);
  const std::string from = HostPath(existing);
  const std::string to = HostPath(new_name);
  // Both names through the folders the run holds, as the rename does.
  const Within from_at = WithinFolder(from);
  const Within to_at = WithinFolder(to);
  if (::linkat(from_at.folder, from_at.name.c_str(), to_at.folder, to_at.name.c_str(), 0) == 0) {
    return DosResult::Ok(0);
  }
  const int error = errno;
  failure_reason_ = std::strerror(error);
  // A file system without second names (FAT), one that forbids them to
  // this user (protected hard links), or a file with as many as it may have.
  if (error == EPERM || error == EOPNOTSUPP || error == EMLINK || error == EXDEV) {
    return Refuse(dos_error::kInvalidFunction, dos_error::kInvalidFunction);
  }
  if (error == EEXIST) return Refuse(dos_error::kFileExists, dos_error::kFileExists);
  return Fail(error, HostCall::kRename);
}

}  // namespace trovelin
