// PosixHost: the access rights of the files that a run makes, and the
// users that own files.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <string>

#include "platform/posix/host.h"
#include "platform/posix/paths.h"

namespace trovelin {

namespace {

// The most that a file a run makes beside another gives the group and the
// others: reading.
constexpr mode_t kSharedReading = 0044;

}  // namespace

const struct stat* PosixHost::ModelStatus(const std::string& host_path, struct stat& looked_up) {
  for (const FirstOpened& opened : first_opened_) {
    if (opened.host_path == host_path) return &opened.status;
  }
  const Within at = WithinFolder(host_path);
  return ::fstatat(at.folder, at.name.c_str(), &looked_up, 0) == 0 ? &looked_up : nullptr;
}

DosResult PosixHost::CreateNewLike(std::string_view path, std::string_view model) {
  struct stat looked_up {};
  // Without the model's bits, the file is kept to its owner.
  // The owner's reading and writing stay: the run itself writes the file
  // and reads it back.
  const struct stat* status = ModelStatus(HostPath(model), looked_up);
  // The file is made for its owner alone, and gets the model's group before
  // the bits that would open it to a group: no one opens it in between
  // under a group that the model does not have (a set-group-ID folder's,
  // the runner's own).
  const DosResult created = CreateExclusive(path, 0600);
  if (created.failed || status == nullptr) return created;
  const int fd = created.value;
  struct stat own {};
  if (StatusOf(fd, own) != 0) return created;
  // Only root may give a file away; for anyone else the file is the
  // runner's, as any file the runner makes, with the model's group where
  // the runner is a member of it. A file that has the model's owner and
  // group already is left as it is.
  if ((own.st_uid != status->st_uid || own.st_gid != status->st_gid) && Injected("fchown") == 0) {
    if (RunningUser() != 0 || ::fchown(fd, status->st_uid, status->st_gid) != 0) {
      (void)::fchown(fd, static_cast<uid_t>(-1), status->st_gid);
    }
    open_files_.ForgetStatus(fd);
    if (StatusOf(fd, own) != 0) return created;
  }
  // The bits under the umask, as an open that made the file with them would
  // have left them (the umask is read by setting it back at once).
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // Reading at most for the group and the others: the working file is a
  // copy the run writes, never a file that others write to.
  mode_t mode = ((status->st_mode & kSharedReading) | 0600) & ~mask & 0777;
  if (own.st_gid != status->st_gid) mode &= static_cast<mode_t>(~0070);
  // Where the bits cannot be given, the file stays its owner's alone.
  if (mode != (own.st_mode & 07777) && Injected("fchmod") == 0 && ::fchmod(fd, mode) == 0) {
    open_files_.ForgetStatus(fd);
  }
  return created;
}

namespace {

constexpr char kAccessAcl[] = "system.posix_acl_access";

// Whether `names` (as listxattr gives them, each ended by a zero byte)
// holds `name`.
bool HoldsName(const std::string& names, std::string_view name) {
  for (std::size_t at = 0; at < names.size();) {
    const std::string_view held(names.c_str() + at);
    if (held == name) return true;
    at += held.size() + 1;
  }
  return false;
}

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
int GiveOwnerAndGroup(int fd, const struct stat& own, const struct stat& book, int injected,
                      bool root) {
  if (root) {
    if (injected != 0) return injected;
    return ::fchown(fd, book.st_uid, book.st_gid) == 0 ? 0 : errno;
  }
  if (own.st_gid != book.st_gid && injected == 0) {
    (void)::fchown(fd, static_cast<uid_t>(-1), book.st_gid);
  }
  return 0;
}

// What giving a file another's ACL came to.
enum class AclGiven { kAlreadySo, kGiven, kFailed };

// Gives the file open on `fd` the ACL of the file `model`, whose extended
// attributes are `model_names`, or takes its own away when `model` has
// none.
AclGiven GiveAclOf(const std::string& model, const std::string& model_names, int fd, int injected) {
  const std::optional<std::string> acl = HoldsName(model_names, kAccessAcl)
                                             ? AttributeOf(model.c_str(), -1, kAccessAcl)
                                             : std::nullopt;
  const std::optional<std::string> present = AttributeOf(nullptr, fd, kAccessAcl);
  if (acl == present) return AclGiven::kAlreadySo;
  if (injected != 0) return AclGiven::kFailed;
  const bool given = acl ? ::fsetxattr(fd, kAccessAcl, acl->data(), acl->size(), 0) == 0
                         : ::fremovexattr(fd, kAccessAcl) == 0;
  return given ? AclGiven::kGiven : AclGiven::kFailed;
}

}  // namespace

DosResult PosixHost::FailToGive(int error, HostCall call, std::string_view what) {
  const DosResult failed = Fail(error, call);
  failure_reason_ = std::string(what) + ": " + std::strerror(error);
  return failed;
}

DosResult PosixHost::NarrowAccessRights(DosHandle handle, std::string_view model) {
  struct stat own {};
  if (const int error = StatusOf(handle, own)) return Fail(error, HostCall::kQuery);
  const std::string model_path = HostPath(model);
  struct stat looked_up {};
  const struct stat* found = ModelStatus(model_path, looked_up);
  if (found == nullptr) return Fail(errno, HostCall::kQuery);
  const struct stat book = *found;
  auto refuse = [&](int error, std::string_view what) {
    failure_reason_ = std::string(what) + ": " + std::strerror(error);
    return Refuse(dos_error::kAccessDenied, dos_error::kAccessDenied);
  };
  // What the host changes below it learns again from the system.
  auto relearn = [&] {
    open_files_.ForgetStatus(handle);
    return StatusOf(handle, own);
  };
  const int fchown_fault = Injected("fchown");
  if (own.st_uid != book.st_uid || own.st_gid != book.st_gid) {
    if (const int error = GiveOwnerAndGroup(handle, own, book, fchown_fault, RunningUser() == 0)) {
      return refuse(error, "the owner");
    }
    if (const int error = relearn()) return Fail(error, HostCall::kQuery);
  }
  mode_t wanted = own.st_mode & (book.st_mode | 0600) & (kSharedReading | 0600);
  // The group's bits only with the model's group.
  if (own.st_gid != book.st_gid) wanted &= static_cast<mode_t>(~0070);
  // The model's ACL; where it cannot be given, the file is kept to its
  // owner.
  const std::string* names = nullptr;
  const int listed = AttributeNamesOf(model_path, names);
  const AclGiven acl =
      listed == 0 ? GiveAclOf(model_path, *names, handle, Injected("setxattr")) : AclGiven::kFailed;
  if (acl == AclGiven::kFailed) wanted &= static_cast<mode_t>(~0077);
  // A new ACL sets the group's bits of the mode.
  if (acl == AclGiven::kGiven) {
    if (const int error = relearn()) return Fail(error, HostCall::kQuery);
  }
  if (wanted == (own.st_mode & 07777)) return DosResult::Ok(0);
  if (const int injected = Injected("fchmod")) return refuse(injected, "the permissions");
  if (::fchmod(handle, wanted) != 0) return refuse(errno, "the permissions");
  open_files_.ForgetStatus(handle);
  return DosResult::Ok(0);
}

DosResult PosixHost::CopyAccessRights(std::string_view model, DosHandle handle) {
  if (const int injected = Injected("stat")) {
    return FailToGive(injected, HostCall::kCopyRights, "the rights of the old file");
  }
  const std::string model_path = HostPath(model);
  struct stat looked_up {};
  const struct stat* found = ModelStatus(model_path, looked_up);
  if (found == nullptr) {
    return FailToGive(errno, HostCall::kCopyRights, "the rights of the old file");
  }
  const struct stat status = *found;
  struct stat own {};
  if (const int error = StatusOf(handle, own)) {
    return FailToGive(error, HostCall::kCopyRights, "the owner");
  }
  // The owner and group are kept where the host lets the run give them
  // (root may); where only the group may be given (a member of the book's
  // group), the group alone; elsewhere the new file belongs to the user who
  // runs the program.
  if (own.st_uid != status.st_uid || own.st_gid != status.st_gid) {
    if (Injected("fchown") != 0 || ::fchown(handle, status.st_uid, status.st_gid) != 0) {
      (void)::fchown(handle, static_cast<uid_t>(-1), status.st_gid);
    }
    open_files_.ForgetStatus(handle);
    if (const int error = StatusOf(handle, own)) {
      return FailToGive(error, HostCall::kCopyRights, "the owner");
    }
  }
  // The extended attributes first: the ACL among them also sets bits of the
  // mode, which the mode below then settles.
  std::string failed_name;
  bool copied_any = false;
  if (const int error = CopyExtendedAttributes(model_path, handle, failed_name, copied_any)) {
    return FailToGive(
        error, HostCall::kCopyRights,
        failed_name.empty() ? std::string("the extended attributes") : AttributeNamed(failed_name));
  }
  // An ACL that the model has not (one handed down by the folder's default
  // ACL) is taken away: the new file is exactly as open as the old.
  if (const int error = DropAclUnlessIn(model_path, handle)) {
    return FailToGive(error, HostCall::kCopyRights, "the ACL");
  }
  // The set-id bits go only with their owner; the group's bits only with
  // the group, so that no one gains access through the new file.
  mode_t mode = status.st_mode & 0777;
  if (own.st_uid == status.st_uid && own.st_gid == status.st_gid) mode = status.st_mode & 07777;
  if (own.st_gid != status.st_gid) mode &= static_cast<mode_t>(~0070);
  if (const int injected = Injected("fchmod")) {
    return FailToGive(injected, HostCall::kCopyRights, "the permissions");
  }
  if (!copied_any && mode == (own.st_mode & 07777)) return DosResult::Ok(0);
  if (::fchmod(handle, mode) != 0)
    return FailToGive(errno, HostCall::kCopyRights, "the permissions");
  open_files_.ForgetStatus(handle);
  return DosResult::Ok(0);
}

int PosixHost::DropAclUnlessIn(const std::string& model, int handle) {
  const std::string* names = nullptr;
  if (const int error = AttributeNamesOf(model, names)) return error;
  if (HoldsName(*names, kAccessAcl)) return 0;
  if (::fgetxattr(handle, kAccessAcl, nullptr, 0) < 0) return 0;  // none to take away
  if (const int injected = Injected("setxattr")) return injected;
  if (::fremovexattr(handle, kAccessAcl) != 0 && errno != ENODATA) return errno;
  open_files_.ForgetStatus(handle);
  return 0;
}

int PosixHost::DropInheritedAcl(int fd) {
  if (::fgetxattr(fd, kAccessAcl, nullptr, 0) < 0) return 0;
  if (::fremovexattr(fd, kAccessAcl) != 0 && errno != ENODATA) return errno;
  return 0;
}

int PosixHost::AttributeNamesOf(const std::string& host_path, const std::string*& names) {
  FirstOpened* kept = nullptr;
  for (FirstOpened& opened : first_opened_) {
    if (opened.host_path == host_path) kept = &opened;
  }
  if (kept != nullptr && kept->attribute_names) {
    names = &*kept->attribute_names;
    return 0;
  }
  // Most files have none, and a list of a few fits the first try.
  std::string listed(1024, '\0');
  for (;;) {
    const ssize_t size = ::listxattr(host_path.c_str(), listed.data(), listed.size());
    if (size >= 0) {
      listed.resize(static_cast<std::size_t>(size));
      break;
    }
    // A file system without extended attributes has none.
    if (errno == ENOTSUP) {
      listed.clear();
      break;
    }
    if (errno != ERANGE) return errno;
    const ssize_t needed = ::listxattr(host_path.c_str(), nullptr, 0);
    if (needed < 0) return errno;
    listed.assign(static_cast<std::size_t>(needed) + 1, '\0');
  }
  if (kept == nullptr) {
    scratch_names_ = std::move(listed);
    names = &scratch_names_;
    return 0;
  }
  kept->attribute_names = std::move(listed);
  names = &*kept->attribute_names;
  return 0;
}

int PosixHost::CopyExtendedAttributes(const std::string& model, int handle,
                                      std::string& failed_name, bool& copied_any) {
  const std::string* listed = nullptr;
  if (const int error = AttributeNamesOf(model, listed)) return error;
  const std::string names = *listed;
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
    copied_any = true;
  }
  failed_name.clear();
  return 0;
}

std::string PosixHost::UserName(std::uint32_t user) {
  // The password file read as it stands (name:password:number:...), so that
  // naming a user needs no name service.
  std::string users;
  const int fd = ::open("/etc/passwd", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char chunk[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, chunk, sizeof chunk)) > 0) {
      users.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fd);
  }
  const std::string number = std::to_string(user);
  std::size_t start = 0;
  while (start < users.size()) {
    std::size_t end = users.find('\n', start);
    if (end == std::string::npos) end = users.size();
    const std::string line = users.substr(start, end - start);
    start = end + 1;
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    const std::size_t third = second == std::string::npos ? second : line.find(':', second + 1);
    if (third != std::string::npos && line.compare(second + 1, third - second - 1, number) == 0) {
      return line.substr(0, first);
    }
  }
  return "user " + number;
}

std::uint32_t PosixHost::RunningUser() { return running_user_; }

}  // namespace trovelin
