// HostDos: the access rights of the files that a run makes.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/host_dos.h"
#include "platform/host_paths.h"

namespace trovelin {

DosResult HostDos::CreateNewLike(std::string_view path, std::string_view model) {
  struct stat status {};
  // Without the model's bits, the file is kept to its owner.
  // The owner's reading and writing stay: the run itself writes the file
  // and reads it back.
  const bool known = ::stat(HostPath(model).c_str(), &status) == 0;
  const mode_t mode = known ? ((status.st_mode & 0066) | 0600) : 0600;
  const DosResult created = CreateExclusive(path, mode);
  if (created.failed || !known) return created;
  // Only root may give a file away; for anyone else the file is the
  // runner's, as any file the runner makes.
  if (::geteuid() == 0 && Injected("fchown") == 0) {
    if (::fchown(created.value, status.st_uid, status.st_gid) != 0) {
      (void)::fchown(created.value, static_cast<uid_t>(-1), status.st_gid);
    }
  }
  return created;
}

DosResult HostDos::NarrowAccessRights(DosHandle handle, std::string_view model) {
  struct stat own {};
  struct stat status {};
  if (::fstat(handle, &own) != 0) return Fail(errno, HostCall::kQuery);
  if (::stat(HostPath(model).c_str(), &status) != 0) return Fail(errno, HostCall::kQuery);
  const mode_t wanted = own.st_mode & (status.st_mode | 0600) & 0777;
  if (wanted == (own.st_mode & 07777)) return DosResult::Ok(0);
  if (Injected("fchmod") != 0) return Refuse(dos_error::kAccessDenied, dos_error::kAccessDenied);
  if (::fchmod(handle, wanted) != 0) {
    return Refuse(dos_error::kAccessDenied, dos_error::kAccessDenied);
  }
  return DosResult::Ok(0);
}

DosResult HostDos::CopyAccessRights(std::string_view model, DosHandle handle) {
  if (const int injected = Injected("stat")) return Fail(injected, HostCall::kCopyRights);
  struct stat status {};
  if (::stat(HostPath(model).c_str(), &status) != 0) return Fail(errno, HostCall::kCopyRights);
  // The owner and group are kept where the host lets the run give them
  // (root may); where only the group may be given (a member of the book's
  // group), the group alone; elsewhere the new file belongs to the user who
  // runs the program.
  if (Injected("fchown") != 0 || ::fchown(handle, status.st_uid, status.st_gid) != 0) {
    (void)::fchown(handle, static_cast<uid_t>(-1), status.st_gid);
  }
  struct stat own {};
  if (::fstat(handle, &own) != 0) return Fail(errno, HostCall::kCopyRights);
  // The extended attributes first: the ACL among them also sets bits of the
  // mode, which the mode below then settles.
  if (const int error = CopyExtendedAttributes(HostPath(model), handle)) {
    return Fail(error, HostCall::kCopyRights);
  }
  // The set-id bits go only with their owner; the group's bits only with
  // the group, so that no one gains access through the new file.
  mode_t mode = status.st_mode & 0777;
  if (own.st_uid == status.st_uid && own.st_gid == status.st_gid) mode = status.st_mode & 07777;
  if (own.st_gid != status.st_gid) mode &= static_cast<mode_t>(~0070);
  if (const int injected = Injected("fchmod")) return Fail(injected, HostCall::kCopyRights);
  if (::fchmod(handle, mode) != 0) return Fail(errno, HostCall::kCopyRights);
  return DosResult::Ok(0);
}

int HostDos::CopyExtendedAttributes(const std::string& model, int handle) {
  ssize_t size = ::listxattr(model.c_str(), nullptr, 0);
  if (size < 0) {
    // A file system without extended attributes has none to copy.
    return errno == ENOTSUP ? 0 : errno;
  }
  std::string names(static_cast<std::size_t>(size), '\0');
  size = ::listxattr(model.c_str(), names.data(), names.size());
  if (size < 0) return errno;
  names.resize(static_cast<std::size_t>(size));
  for (std::size_t at = 0; at < names.size();) {
    // The names stand one after another, each ended by a zero byte.
    const std::string_view name(names.c_str() + at);
    at += name.size() + 1;
    if (name.empty()) continue;
    ssize_t length = ::getxattr(model.c_str(), name.data(), nullptr, 0);
    if (length < 0) return errno;
    std::string value(static_cast<std::size_t>(length), '\0');
    length = ::getxattr(model.c_str(), name.data(), value.data(), value.size());
    if (length < 0) return errno;
    value.resize(static_cast<std::size_t>(length));
    // One that the new file already has as it is (set by the system when
    // the file was made) needs no copying.
    std::string present(value.size() + 1, '\0');
    const ssize_t found = ::fgetxattr(handle, name.data(), present.data(), present.size());
    if (found == length && present.compare(0, value.size(), value) == 0) continue;
    if (const int injected = Injected("setxattr")) return injected;
    if (::fsetxattr(handle, name.data(), value.data(), value.size(), 0) != 0) return errno;
  }
  return 0;
}

}  // namespace trovelin
