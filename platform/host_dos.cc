#include "platform/host_dos.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace trovelin {

enum class HostCall : int {
  kOpenForReading,
  kOpenForWriting,
  kCreate,
  kClose,
  kRead,
  kWrite,
  kSeek,
  kCommit,
  kOther,
};

namespace {

constexpr char kHostDrive = 'C';
constexpr std::uint8_t kHostDriveNumber = 3;  // 1 for A

// Where the handler of a failure would be a device failure, the code it
// gets; otherwise a refusal code and its extended error.
struct Answer {
  bool is_device_failure = false;
  std::uint8_t device_code = 0;
  std::uint16_t code = dos_error::kGeneralFailure;
  std::uint16_t extended = dos_error::kGeneralFailure;
};

bool DirectoryExists(const std::string& host_path) {
  const std::size_t slash = host_path.rfind('/');
  const std::string directory =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : host_path.substr(0, slash));
  struct stat status;
  return ::stat(directory.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The one mapping of host failures onto DOS answers.
Answer HostFailureOf(int error, HostCall call, const std::string& host_path) {
  const bool opening = call == HostCall::kOpenForReading || call == HostCall::kOpenForWriting;
  const bool creating = call == HostCall::kCreate;
  const bool writing =
      call == HostCall::kWrite || call == HostCall::kCommit || call == HostCall::kClose;
  const bool reading = call == HostCall::kRead;
  const bool seeking = call == HostCall::kSeek;
  Answer answer;
  auto refuse = [&](std::uint16_t code, std::uint16_t extended) {
    answer.code = code;
    answer.extended = extended;
    return answer;
  };
  auto device = [&](std::uint8_t code) {
    answer.is_device_failure = true;
    answer.device_code = code;
    return answer;
  };
  switch (error) {
    case ENXIO:
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
      return device(device_error::kNotReady);
    case EROFS:
      // A read-only file system is a write-protected disk to whatever would
      // change it; to a call that only reads, it is a plain refusal.
      if (reading || seeking || call == HostCall::kOpenForReading) {
        return refuse(dos_error::kAccessDenied, dos_error::kAccessDenied);
      }
      return device(device_error::kWriteProtected);
    case EIO:
      if (reading) return device(device_error::kReadFault);
      if (writing) return device(device_error::kWriteFault);
      return device(device_error::kGeneralFailure);
    default:
      break;
  }
  if (opening || creating) {
    switch (error) {
      case ENOENT:
        if (creating) return refuse(dos_error::kPathNotFound, dos_error::kPathNotFound);
        return DirectoryExists(host_path)
                   ? refuse(dos_error::kFileNotFound, dos_error::kFileNotFound)
                   : refuse(dos_error::kPathNotFound, dos_error::kPathNotFound);
      case ENOTDIR:
      case ENAMETOOLONG:
      case ELOOP:
        return refuse(dos_error::kPathNotFound, dos_error::kPathNotFound);
      case EACCES:
      case EPERM:
      case EISDIR:
        return refuse(dos_error::kAccessDenied, dos_error::kAccessDenied);
      case EMFILE:
      case ENFILE:
        return refuse(dos_error::kTooManyOpenFiles, dos_error::kTooManyOpenFiles);
      case ETXTBSY:
        return refuse(dos_error::kAccessDenied, dos_error::kSharingViolation);
      case EEXIST:
        return refuse(dos_error::kFileExists, dos_error::kFileExists);
      case ENOSPC:
      case EDQUOT:
        if (creating) return refuse(dos_error::kAccessDenied, dos_error::kCannotMakeDirectoryEntry);
        break;
      default:
        break;
    }
  }
  switch (error) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
      if (reading || writing) return refuse(dos_error::kAccessDenied, dos_error::kLockViolation);
      break;
    case EBADF:
      return refuse(dos_error::kInvalidHandle, dos_error::kInvalidHandle);
    case ENOENT:
      // A delete or a rename of a name that is not there, as DOS says it.
      return refuse(dos_error::kFileNotFound, dos_error::kFileNotFound);
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return refuse(dos_error::kHandleDiskFull, dos_error::kHandleDiskFull);
    case ESPIPE:
    case EINVAL:
    case EOVERFLOW:
      if (seeking) return refuse(1, 1);
      break;
    default:
      break;
  }
  return answer;
}

}  // namespace

HostDos::HostDos(HostFaultInjector injector) : injector_(std::move(injector)) {
  // A report that cannot be written is dropped; a closed pipe never ends
  // the run.
  ::signal(SIGPIPE, SIG_IGN);
  // A file-size limit is a full disk: the write comes back short (61)
  // instead of the signal ending the run without a report.
  ::signal(SIGXFSZ, SIG_IGN);
  // A standard handle that the caller closed is opened on /dev/null, so that
  // no file the run opens can take its number and receive the report.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      const int opened = ::open("/dev/null", O_RDWR | O_NOCTTY);
      if (opened >= 0 && opened != fd) {
        ::dup2(opened, fd);
        ::close(opened);
      }
    }
  }
}

HostDos::~HostDos() { UnlockFolders(); }

DosVersion HostDos::Version() { return {3, 30}; }

std::string HostDos::HostPath(std::string_view path) const {
  if (!path.empty() && path.front() == '/') return std::string(path);
  if (has_reported_directory_) {
    // "C:\" + the current directory as reported + "\": the rest is a name of
    // the current directory, opened as it stands.
    std::string prefix = std::string(1, kHostDrive) + ":\\" + reported_directory_;
    if (!reported_directory_.empty()) prefix += "\\";
    if (path.size() > prefix.size() && path.substr(0, prefix.size()) == prefix) {
      const std::string_view rest = path.substr(prefix.size());
      if (rest.find_first_of("\\/") == std::string_view::npos) return std::string(rest);
    }
  }
  if (path.size() < 2 || path[1] != ':' || (path[0] != kHostDrive && path[0] != 'c')) return {};
  std::string host(path.substr(2));
  for (char& c : host) {
    if (c == '\\') c = '/';
  }
  if (host.empty() || host.front() != '/') host.insert(host.begin(), '/');
  return host;
}

DosResult HostDos::Refuse(std::uint16_t code, std::uint16_t extended) {
  extended_error_ = extended;
  return DosResult::Refused(code);
}

DosResult HostDos::DeviceFailure(std::uint8_t device_code) {
  if (handler_) {
    CriticalError failure;
    failure.code = device_code;
    failure.disk_failure = true;
    handler_(failure);
  }
  return Refuse(dos_error::kGeneralFailure, dos_error::kFailOnCriticalError);
}

DosResult HostDos::Fail(int error, HostCall call, std::string_view host_path) {
  failure_reason_ = std::strerror(error);
  const Answer answer = HostFailureOf(error, call, std::string(host_path));
  if (answer.is_device_failure) return DeviceFailure(answer.device_code);
  return Refuse(answer.code, answer.extended);
}

DosResult HostDos::OpenHost(const std::string& host_path, int flags, HostCall call) {
  if (host_path.empty()) {
    failure_reason_ = std::strerror(ENOENT);
    return Refuse(dos_error::kPathNotFound, dos_error::kPathNotFound);
  }
  // O_NONBLOCK keeps the open of a FIFO without a peer from waiting forever;
  // it is taken off again before any transfer.
  if (const int injected = Injected("open")) return Fail(injected, call, host_path);
  int fd;
  do {
    fd = ::open(host_path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // A link that may not be followed is a refusal, not a missing path.
    if (errno == ELOOP && (flags & O_NOFOLLOW) != 0) {
      return Refuse(dos_error::kAccessDenied, dos_error::kAccessDenied);
    }
    return Fail(errno, call, host_path);
  }
  struct stat status;
  if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
    ::close(fd);
    failure_reason_ = std::strerror(EISDIR);
    return Refuse(dos_error::kAccessDenied, dos_error::kAccessDenied);
  }
  const int status_flags = ::fcntl(fd, F_GETFL);
  if (status_flags >= 0) ::fcntl(fd, F_SETFL, status_flags & ~O_NONBLOCK);
  if (fd > 0xFFFF) {
    ::close(fd);
    failure_reason_ = std::strerror(EMFILE);
    return Refuse(dos_error::kTooManyOpenFiles, dos_error::kTooManyOpenFiles);
  }
  return DosResult::Ok(static_cast<std::uint16_t>(fd));
}

DosResult HostDos::Open(std::string_view path, DosAccess access) {
  return OpenAccess(path, access, 0);
}

DosResult HostDos::OpenWithoutLinks(std::string_view path, DosAccess access) {
  return OpenAccess(path, access, O_NOFOLLOW);
}

DosResult HostDos::OpenAccess(std::string_view path, DosAccess access, int extra_flags) {
  int flags = O_RDONLY;
  if (access == DosAccess::kWrite) flags = O_WRONLY;
  if (access == DosAccess::kReadWrite) flags = O_RDWR;
  return OpenHost(HostPath(path), flags | extra_flags,
                  access == DosAccess::kRead ? HostCall::kOpenForReading : HostCall::kOpenForWriting);
}

DosResult HostDos::Create(std::string_view path) {
  return OpenHost(HostPath(path), O_RDWR | O_CREAT | O_TRUNC, HostCall::kCreate);
}

DosResult HostDos::CreateNew(std::string_view path) { return CreateExclusive(path, 0666); }

DosResult HostDos::CreateNewLike(std::string_view path, std::string_view model) {
  struct stat status;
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
  struct stat own;
  struct stat status;
  if (::fstat(handle, &own) != 0) return Fail(errno, HostCall::kOther);
  if (::stat(HostPath(model).c_str(), &status) != 0) return Fail(errno, HostCall::kOther);
  const mode_t wanted = own.st_mode & (status.st_mode | 0600) & 0777;
  if (wanted == (own.st_mode & 07777)) return DosResult::Ok(0);
  if (const int injected = Injected("fchmod")) {
    return Refuse(dos_error::kAccessDenied, dos_error::kAccessDenied);
  }
  if (::fchmod(handle, wanted) != 0) {
    return Refuse(dos_error::kAccessDenied, dos_error::kAccessDenied);
  }
  return DosResult::Ok(0);
}

DosResult HostDos::CreatePrivate(std::string_view path) { return CreateExclusive(path, 0600); }

DosResult HostDos::CreateExclusive(std::string_view path, mode_t mode) {
  const std::string host_path = HostPath(path);
  if (host_path.empty()) {
    failure_reason_ = std::strerror(ENOENT);
    return Refuse(dos_error::kPathNotFound, dos_error::kPathNotFound);
  }
  if (const int injected = Injected("open")) return Fail(injected, HostCall::kCreate, host_path);
  int fd;
  do {
    fd = ::open(host_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Fail(errno, HostCall::kCreate, host_path);
  return DosResult::Ok(static_cast<std::uint16_t>(fd));
}

DosResult HostDos::Close(DosHandle handle) {
  // Linux releases the descriptor even when close reports a failure, so a
  // failed close is never repeated here.
  if (const int injected = Injected("close")) {
    ::close(handle);
    return Fail(injected, HostCall::kClose);
  }
  if (::close(handle) != 0 && errno != EINTR) return Fail(errno, HostCall::kClose);
  return DosResult::Ok(0);
}

DosResult HostDos::Read(DosHandle handle, std::span<std::uint8_t> buffer) {
  const std::size_t count = buffer.size() > 0xFFFF ? 0xFFFF : buffer.size();
  if (const int injected = Injected("read")) return Fail(injected, HostCall::kRead);
  ssize_t got;
  do {
    got = ::read(handle, buffer.data(), count);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return Fail(errno, HostCall::kRead);
  return DosResult::Ok(static_cast<std::uint16_t>(got));
}

DosResult HostDos::Write(DosHandle handle, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) {
    if (const int injected = Injected("fstat")) return Fail(injected, HostCall::kWrite);
    struct stat status;
    if (::fstat(handle, &status) != 0) return Fail(errno, HostCall::kWrite);
    // Only a regular file can be cut; for anything else a write of nothing
    // does nothing, as it does to a DOS device.
    if (!S_ISREG(status.st_mode)) return DosResult::Ok(0);
    if (const int injected = Injected("lseek")) return Fail(injected, HostCall::kWrite);
    const off_t here = ::lseek(handle, 0, SEEK_CUR);
    if (here < 0) return Fail(errno, HostCall::kWrite);
    if (const int injected = Injected("ftruncate")) return Fail(injected, HostCall::kWrite);
    int cut;
    do {
      cut = ::ftruncate(handle, here);
    } while (cut != 0 && errno == EINTR);
    if (cut != 0) return Fail(errno, HostCall::kWrite);
    return DosResult::Ok(0);
  }
  const std::size_t count = bytes.size() > 0xFFFF ? 0xFFFF : bytes.size();
  std::size_t done = 0;
  while (done < count) {
    const int injected = Injected("write");
    if (injected != 0) errno = injected;
    const ssize_t put = injected != 0 ? -1 : ::write(handle, bytes.data() + done, count - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
      continue;
    }
    if (put == 0) {
      failure_reason_ = std::strerror(ENOSPC);
      break;
    }
    if (errno == EINTR) continue;
    // A full disk stores what it could: the short count tells the caller.
    if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) {
      failure_reason_ = std::strerror(errno);
      break;
    }
    return Fail(errno, HostCall::kWrite);
  }
  return DosResult::Ok(static_cast<std::uint16_t>(done));
}

DosSeekResult HostDos::MoveFilePointer(DosHandle handle, SeekOrigin origin, std::int32_t offset) {
  int whence = SEEK_SET;
  if (origin == SeekOrigin::kCurrent) whence = SEEK_CUR;
  if (origin == SeekOrigin::kEnd) whence = SEEK_END;
  const int injected = Injected("lseek");
  if (injected != 0) errno = injected;
  const off_t position = injected != 0 ? -1 : ::lseek(handle, offset, whence);
  DosSeekResult result;
  if (position < 0 || position > static_cast<off_t>(UINT32_MAX)) {
    const DosResult refused = Fail(position < 0 ? errno : EOVERFLOW, HostCall::kSeek);
    result.failed = true;
    result.error = refused.value;
    return result;
  }
  result.position = static_cast<std::uint32_t>(position);
  return result;
}

DosResult HostDos::GetDeviceInformation(DosHandle handle) {
  if (const int injected = Injected("fstat")) return Fail(injected, HostCall::kOther);
  struct stat status;
  if (::fstat(handle, &status) != 0) return Fail(errno, HostCall::kOther);
  if (!S_ISCHR(status.st_mode)) return DosResult::Ok(kHostDriveNumber - 1);
  std::uint16_t information = kDeviceIsCharacterDevice;
  if (::isatty(handle)) {
    if (handle == kStandardInput) information |= kDeviceIsConsoleInput;
    else if (handle == kStandardOutput) information |= kDeviceIsConsoleOutput;
    else information |= kDeviceIsConsoleInput | kDeviceIsConsoleOutput;
  }
  return DosResult::Ok(information);
}

DosResult HostDos::SetDeviceInformation(DosHandle handle, std::uint16_t) {
  // A host device has no raw mode to switch to: every transfer is raw.
  struct stat status;
  if (::fstat(handle, &status) != 0) return Fail(errno, HostCall::kOther);
  return DosResult::Ok(0);
}

int HostDos::SyncFailure(int fd) const {
  int error = Injected("fsync");
  if (error == 0) {
    int synced;
    do {
      synced = ::fsync(fd);
    } while (synced != 0 && errno == EINTR);
    if (synced == 0) return 0;
    error = errno;
  }
  // Some file systems cannot sync at all; that is no failure.
  return error == EINVAL ? 0 : error;
}

DosResult HostDos::Commit(DosHandle handle) {
  if (const int error = SyncFailure(handle)) return Fail(error, HostCall::kCommit);
  return DosResult::Ok(0);
}

DosResult HostDos::CopyAccessRights(std::string_view model, DosHandle handle) {
  if (const int injected = Injected("stat")) return Fail(injected, HostCall::kCommit);
  struct stat status;
  if (::stat(HostPath(model).c_str(), &status) != 0) return Fail(errno, HostCall::kCommit);
  // The owner and group are kept where the host lets the run give them
  // (root may); where only the group may be given (a member of the book's
  // group), the group alone; elsewhere the new file belongs to the user who
  // runs the program.
  if (Injected("fchown") != 0 || ::fchown(handle, status.st_uid, status.st_gid) != 0) {
    (void)::fchown(handle, static_cast<uid_t>(-1), status.st_gid);
  }
  struct stat own;
  if (::fstat(handle, &own) != 0) return Fail(errno, HostCall::kCommit);
  // The extended attributes first: the ACL among them also sets bits of the
  // mode, which the mode below then settles.
  if (const int error = CopyExtendedAttributes(HostPath(model), handle)) {
    return Fail(error, HostCall::kCommit);
  }
  // The set-id bits go only with their owner; the group's bits only with
  // the group, so that no one gains access through the new file.
  mode_t mode = status.st_mode & 0777;
  if (own.st_uid == status.st_uid && own.st_gid == status.st_gid) mode = status.st_mode & 07777;
  if (own.st_gid != status.st_gid) mode &= static_cast<mode_t>(~0070);
  if (const int injected = Injected("fchmod")) return Fail(injected, HostCall::kCommit);
  if (::fchmod(handle, mode) != 0) return Fail(errno, HostCall::kCommit);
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
    const std::string name(names.c_str() + at);
    at += name.size() + 1;
    if (name.empty()) continue;
    ssize_t length = ::getxattr(model.c_str(), name.c_str(), nullptr, 0);
    if (length < 0) return errno;
    std::string value(static_cast<std::size_t>(length), '\0');
    length = ::getxattr(model.c_str(), name.c_str(), value.data(), value.size());
    if (length < 0) return errno;
    value.resize(static_cast<std::size_t>(length));
    // One that the new file already has as it is (set by the system when
    // the file was made) needs no copying.
    std::string present(value.size() + 1, '\0');
    const ssize_t found = ::fgetxattr(handle, name.c_str(), present.data(), present.size());
    if (found == length && present.compare(0, value.size(), value) == 0) continue;
    if (const int injected = Injected("setxattr")) return injected;
    if (::fsetxattr(handle, name.c_str(), value.data(), value.size(), 0) != 0) return errno;
  }
  return 0;
}

DosResult HostDos::Replace(std::string_view from, std::string_view to) {
  if (const int injected = Injected("rename")) return Fail(injected, HostCall::kCommit);
  if (::rename(HostPath(from).c_str(), HostPath(to).c_str()) != 0) {
    return Fail(errno, HostCall::kCommit);
  }
  return DosResult::Ok(0);
}

DosResult HostDos::Delete(std::string_view path) {
  if (const int injected = Injected("unlink")) return Fail(injected, HostCall::kOther);
  if (::unlink(HostPath(path).c_str()) != 0) return Fail(errno, HostCall::kOther);
  return DosResult::Ok(0);
}

DosResult HostDos::CommitDirectory(std::string_view path) {
  std::string host_path = HostPath(path);
  const std::size_t slash = host_path.rfind('/');
  const std::string directory =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : host_path.substr(0, slash));
  if (const int injected = Injected("open")) return Fail(injected, HostCall::kCommit);
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(errno, HostCall::kCommit);
  const int error = SyncFailure(fd);
  ::close(fd);
  if (error != 0) return Fail(error, HostCall::kCommit);
  return DosResult::Ok(0);
}

std::string HostDos::FinalPath(std::string_view path) {
  std::string current = HostPath(path);
  // Follows the links of the last component, as opening the file would.
  for (int depth = 0; depth < 40; ++depth) {
    struct stat status;
    if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) break;
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
    if (length <= 0) break;
    target.resize(static_cast<std::size_t>(length));
    if (target.front() != '/') {
      const std::size_t slash = current.rfind('/');
      if (slash != std::string::npos) target = current.substr(0, slash + 1) + target;
    }
    current = target;
  }
  if (current == HostPath(path)) return std::string(path);
  if (current.front() != '/') {
    // A relative name reached through links stays relative to the current
    // directory; make it a host path that HostPath keeps as it stands.
    char here[PATH_MAX];
    if (::getcwd(here, sizeof here) != nullptr) current = std::string(here) + "/" + current;
  }
  return current;
}

bool HostDos::SameFile(DosHandle a, DosHandle b) {
  struct stat first;
  struct stat second;
  if (::fstat(a, &first) != 0 || ::fstat(b, &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

namespace {

FileKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kDirectory;
  if (S_ISLNK(mode)) return FileKind::kSymbolicLink;
  if (S_ISFIFO(mode)) return FileKind::kFifo;
  if (S_ISCHR(mode)) return FileKind::kCharacterDevice;
  if (S_ISBLK(mode)) return FileKind::kBlockDevice;
  if (S_ISSOCK(mode)) return FileKind::kSocket;
  return FileKind::kOther;
}

FileFacts FactsOf(const struct stat& status) {
  FileFacts facts;
  facts.kind = KindOf(status.st_mode);
  facts.links = static_cast<std::uint32_t>(status.st_nlink);
  facts.volume = static_cast<std::uint64_t>(status.st_dev);
  facts.serial = static_cast<std::uint64_t>(status.st_ino);
  facts.owner = static_cast<std::uint32_t>(status.st_uid);
  return facts;
}

std::string FolderOf(const std::string& host_path) {
  const std::size_t slash = host_path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : host_path.substr(0, slash);
}

}  // namespace

std::string HostDos::UserName(std::uint32_t user) {
  // The password file read as it stands (name:password:number:...), so that
  // naming a user needs no name service.
  std::string users;
  const int fd = ::open("/etc/passwd", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char chunk[4096];
    ssize_t got;
    while ((got = ::read(fd, chunk, sizeof chunk)) > 0) users.append(chunk, static_cast<std::size_t>(got));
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

std::optional<FileFacts> HostDos::PathFacts(std::string_view path, bool follow_links) {
  const std::string host_path = HostPath(path);
  if (host_path.empty() || Injected("stat") != 0) return std::nullopt;
  struct stat status;
  const int found =
      follow_links ? ::stat(host_path.c_str(), &status) : ::lstat(host_path.c_str(), &status);
  if (found != 0) return std::nullopt;
  return FactsOf(status);
}

std::optional<FileFacts> HostDos::HandleFacts(DosHandle handle) {
  if (Injected("fstat") != 0) return std::nullopt;
  struct stat status;
  if (::fstat(handle, &status) != 0) return std::nullopt;
  return FactsOf(status);
}

FolderLock HostDos::LockFolder(std::string_view path) {
  const std::string folder = path.empty() ? std::string(".") : FolderOf(HostPath(path));
  FolderLock result;
  auto unavailable = [&](int error) {
    result.state = FolderLock::State::kUnavailable;
    result.reason = std::strerror(error);
    return result;
  };
  if (const int injected = Injected("open")) return unavailable(injected);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return unavailable(errno);
  struct stat status;
  if (::fstat(fd, &status) != 0) {
    const int error = errno;
    ::close(fd);
    return unavailable(error);
  }
  for (const HeldLock& held : held_locks_) {
    if (held.device == status.st_dev && held.inode == status.st_ino) {
      ::close(fd);
      return result;
    }
  }
  int error = Injected("flock");
  if (error == 0) {
    int locked;
    do {
      locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    error = locked == 0 ? 0 : errno;
  }
  if (error != 0) {
    ::close(fd);
    if (error == EWOULDBLOCK) {
      result.state = FolderLock::State::kHeld;
      return result;
    }
    return unavailable(error);
  }
  held_locks_.push_back({fd, status.st_dev, status.st_ino});
  return result;
}

void HostDos::UnlockFolders() {
  for (const HeldLock& held : held_locks_) ::close(held.fd);
  held_locks_.clear();
}

std::size_t HostDos::MaxPathLength() { return PATH_MAX - 1; }

std::uint8_t HostDos::CurrentDrive() { return kHostDriveNumber - 1; }

std::optional<std::string> HostDos::CurrentDirectory(std::uint8_t drive) {
  if (drive != kHostDriveNumber) return std::nullopt;
  if (const int injected = Injected("getcwd")) {
    failure_reason_ = std::strerror(injected);
    return std::nullopt;
  }
  char here[PATH_MAX];
  if (::getcwd(here, sizeof here) == nullptr) {
    failure_reason_ = std::strerror(errno);
    return std::nullopt;
  }
  reported_directory_ = here + 1;  // without the leading "/"
  has_reported_directory_ = true;
  return reported_directory_;
}

std::uint16_t HostDos::ExtendedError() { return extended_error_; }

std::string HostDos::FailureReason() { return failure_reason_; }

void HostDos::RestoreFailureReason(std::string reason) { failure_reason_ = std::move(reason); }

void HostDos::DiskReset() {}

CriticalErrorHandler HostDos::SetCriticalErrorHandler(CriticalErrorHandler handler) {
  CriticalErrorHandler previous = std::move(handler_);
  handler_ = std::move(handler);
  return previous;
}

void HostDos::ConsoleOutput(std::uint8_t byte) {
  ssize_t put;
  do {
    put = ::write(STDOUT_FILENO, &byte, 1);
  } while (put < 0 && errno == EINTR);
}

void HostDos::DiagnosticOutput(std::string_view text) {
  // Best effort: a closed or full standard error loses the text.
  while (!text.empty()) {
    const ssize_t put = ::write(STDERR_FILENO, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(put));
  }
}

std::uint8_t HostDos::FlushAndReadKey() {
  // A run in the background of its terminal would be stopped by the
  // terminal for touching it; it waits for no key instead.
  if (::isatty(STDIN_FILENO) && ::tcgetpgrp(STDIN_FILENO) != ::getpgrp()) return 0;
  termios saved;
  const bool is_terminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (is_terminal) {
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
    raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // TCSAFLUSH discards the keys typed before the prompt.
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
  }
  unsigned char key = 0;
  ssize_t got;
  do {
    got = ::read(STDIN_FILENO, &key, 1);
  } while (got < 0 && errno == EINTR);
  if (is_terminal) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  return got == 1 ? key : 0;
}

bool HostDos::BreakCheck() { return break_check_; }

namespace {
struct sigaction saved_interrupt;
struct sigaction saved_quit;
}  // namespace

void HostDos::SetBreakCheck(bool on) {
  // With break checking off, the break keys do not end the run: SIGINT and
  // SIGQUIT are ignored until it is switched on again.
  if (on == break_check_) return;
  if (!on) {
    struct sigaction ignore;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &saved_interrupt);
    ::sigaction(SIGQUIT, &ignore, &saved_quit);
  } else {
    ::sigaction(SIGINT, &saved_interrupt, nullptr);
    ::sigaction(SIGQUIT, &saved_quit, nullptr);
  }
  break_check_ = on;
}

std::vector<std::string> HostDos::Environment() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  return entries;
}

std::uint32_t HostDos::GrantedDataBytes() { return 65536; }

void HostDos::Terminate(std::uint8_t return_code) { std::exit(return_code); }

}  // namespace trovelin
