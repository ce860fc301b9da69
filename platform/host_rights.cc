// HostDos: the access rights of the files that a run makes.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <string>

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
    open_files_.ForgetStatus(created.value);
  }
  return created;
}

namespace {

constexpr char kAccessAcl[] = "system.posix_acl_access";

// The value of the extended attribute `name` of the file `path`, or, when
// `path` is null, of the file open on `fd`; nothing when it has none.
std::optional<std::string> AttributeOf(const char* path, int fd, const char* name) {
  for (;;) {
    const ssize_t size =
        path != nullptr ? ::getxattr(path, name, nullptr, 0) : ::fgetxattr(fd, name, nullptr, 0);
    if (size < 0) return std::nullopt;
    std::string value(static_cast<std::size_t>(size), '\0');
    const ssize_t got = path != nullptr ? ::getxattr(path, name, value.data(), value.size())
                                        : ::fgetxattr(fd, name, value.data(), value.size());
    if (got < 0 && errno == ERANGE) continue;  // it grew in between
    if (got < 0) return std::nullopt;
    value.resize(static_cast<std::size_t>(got));
    return value;
  }
}

// How a refusal names an extended attribute: the ACL by what it is.
std::string AttributeNamed(std::string_view name) {
  if (name == kAccessAcl) return "the ACL";
  return "the extended attribute " + std::string(name);
}

// Gives the file open on `fd` (whose status is `own`) the owner and group
// of `book` where the run may give them: root gives both, and must, for a
// file left to someone else would be theirs to open again; a member of the
// book's group gives the group. 0, or the errno that refused root the owner.
int GiveOwnerAndGroup(int fd, const struct stat& own, const struct stat& book, int injected) {
  if (own.st_uid == book.st_uid && own.st_gid == book.st_gid) return 0;
  if (::geteuid() == 0) {
    if (injected != 0) return injected;
    return ::fchown(fd, book.st_uid, book.st_gid) == 0 ? 0 : errno;
  }
  if (own.st_gid != book.st_gid && injected == 0) {
    (void)::fchown(fd, static_cast<uid_t>(-1), book.st_gid);
  }
  return 0;
}

// Gives the file open on `fd` the ACL of the file `model`, or takes its own
// away when `model` has none: false when that was needed and failed.
bool GiveAclOf(const std::string& model, int fd, int injected) {
  const std::optional<std::string> acl = AttributeOf(model.c_str(), -1, kAccessAcl);
  const std::optional<std::string> present = AttributeOf(nullptr, fd, kAccessAcl);
  if (acl == present) return true;
  if (injected != 0) return false;
  return acl ? ::fsetxattr(fd, kAccessAcl, acl->data(), acl->size(), 0) == 0
             : ::fremovexattr(fd, kAccessAcl) == 0;
}

}  // namespace

DosResult HostDos::FailToGive(int error, HostCall call, std::string_view what) {
  const DosResult failed = Fail(error, call);
  failure_reason_ = std::string(what) + ": " + std::strerror(error);
  return failed;
}

DosResult HostDos::NarrowAccessRights(DosHandle handle, std::string_view model) {
  struct stat own {};
  struct stat book {};
  if (::fstat(handle, &own) != 0) return Fail(errno, HostCall::kQuery);
  const std::string model_path = HostPath(model);
  if (::stat(model_path.c_str(), &book) != 0) return Fail(errno, HostCall::kQuery);
  auto refuse = [&](int error, std::string_view what) {
    failure_reason_ = std::string(what) + ": " + std::strerror(error);
    return Refuse(dos_error::kAccessDenied, dos_error::kAccessDenied);
  };
  if (const int error = GiveOwnerAndGroup(handle, own, book, Injected("fchown"))) {
    return refuse(error, "the owner");
  }
  open_files_.ForgetStatus(handle);
  if (::fstat(handle, &own) != 0) return Fail(errno, HostCall::kQuery);
  mode_t wanted = own.st_mode & (book.st_mode | 0600) & 0777;
  // The group's bits only with the model's group.
  if (own.st_gid != book.st_gid) wanted &= static_cast<mode_t>(~0070);
  // The model's ACL; where it cannot be given, the file is kept to its
  // owner.
  if (!GiveAclOf(model_path, handle, Injected("setxattr"))) wanted &= static_cast<mode_t>(~0077);
  open_files_.ForgetStatus(handle);
  if (::fstat(handle, &own) != 0) return Fail(errno, HostCall::kQuery);
  if (wanted == (own.st_mode & 07777)) return DosResult::Ok(0);
  if (const int injected = Injected("fchmod")) return refuse(injected, "the permissions");
  if (::fchmod(handle, wanted) != 0) return refuse(errno, "the permissions");
  open_files_.ForgetStatus(handle);
  return DosResult::Ok(0);
}

DosResult HostDos::CopyAccessRights(std::string_view model, DosHandle handle) {
  if (const int injected = Injected("stat")) {
    return FailToGive(injected, HostCall::kCopyRights, "the rights of the old file");
  }
  struct stat status {};
  if (::stat(HostPath(model).c_str(), &status) != 0) {
    return FailToGive(errno, HostCall::kCopyRights, "the rights of the old file");
  }
  // The owner and group are kept where the host lets the run give them
  // (root may); where only the group may be given (a member of the book's
  // group), the group alone; elsewhere the new file belongs to the user who
  // runs the program.
  if (Injected("fchown") != 0 || ::fchown(handle, status.st_uid, status.st_gid) != 0) {
    (void)::fchown(handle, static_cast<uid_t>(-1), status.st_gid);
  }
  open_files_.ForgetStatus(handle);
  struct stat own {};
  if (::fstat(handle, &own) != 0) return FailToGive(errno, HostCall::kCopyRights, "the owner");
  // The extended attributes first: the ACL among them also sets bits of the
  // mode, which the mode below then settles.
  std::string failed_name;
  if (const int error = CopyExtendedAttributes(HostPath(model), handle, failed_name)) {
    return FailToGive(
        error, HostCall::kCopyRights,
        failed_name.empty() ? std::string("the extended attributes") : AttributeNamed(failed_name));
  }
  // The set-id bits go only with their owner; the group's bits only with
  // the group, so that no one gains access through the new file.
  mode_t mode = status.st_mode & 0777;
  if (own.st_uid == status.st_uid && own.st_gid == status.st_gid) mode = status.st_mode & 07777;
  if (own.st_gid != status.st_gid) mode &= static_cast<mode_t>(~0070);
  if (const int injected = Injected("fchmod")) {
    return FailToGive(injected, HostCall::kCopyRights, "the permissions");
  }
  if (::fchmod(handle, mode) != 0)
    return FailToGive(errno, HostCall::kCopyRights, "the permissions");
  return DosResult::Ok(0);
}

int HostDos::CopyExtendedAttributes(const std::string& model, int handle,
                                    std::string& failed_name) {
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
    failed_name = name;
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
  failed_name.clear();
  return 0;
}

}  // namespace trovelin
