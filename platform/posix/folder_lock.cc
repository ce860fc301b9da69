// PosixHost: the folder lock that keeps one run at a time in a folder.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "platform/posix/host.h"
#include "platform/posix/paths.h"

namespace trovelin {
namespace {

// Whether the failure `error` of a folder's lock means that its file system
// has no locks at all: a run may then go on without one. Any other failure
// (no permission to open the folder among them) leaves the run unable to
// make sure that it is alone.
bool HasNoLocks(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == EINVAL;  // ENOTSUP is EOPNOTSUPP
}

// Opens `folder` for its lock. A path from the root is walked one name at
// a time, no name of it a link (O_NOFOLLOW): the folder opened is the one
// that the path named when it was worked out (it has no link), or the open
// fails (ELOOP), never another folder that a link put in its place since.
// The folders on the way are only passed through (O_PATH), as a path's
// folders are searched, not read.
int OpenFolder(const std::string& folder) {
  if (folder.empty() || folder.front() != '/') {
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  const std::vector<std::string> names = NamesOf(folder);
  int fd = ::open("/", (names.empty() ? O_RDONLY : O_PATH) | O_DIRECTORY | O_CLOEXEC);
  for (std::size_t i = 0; i < names.size() && fd >= 0; ++i) {
    const int kind = i + 1 == names.size() ? O_RDONLY : O_PATH;
    const int next = ::openat(fd, names[i].c_str(), kind | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int error = errno;
    ::close(fd);
    fd = next;
    errno = error;
  }
  return fd;
}

}  // namespace

PosixHost::Within PosixHost::WithinFolder(const std::string& host_path) const {
  const std::string folder = FolderOf(host_path);
  const int held = HeldLockOn(folder);
  if (held < 0) return {AT_FDCWD, host_path};
  const std::size_t slash = host_path.rfind('/');
  return {held, slash == std::string::npos ? host_path : host_path.substr(slash + 1)};
}

FolderLock PosixHost::LockFolder(std::string_view path) {
  const std::string folder = path.empty() ? std::string(".") : FolderOf(HostPath(path));
  FolderLock result;
  auto unavailable = [&](int error) {
    result.state =
        HasNoLocks(error) ? FolderLock::State::kUnavailable : FolderLock::State::kRefused;
    result.reason = std::strerror(error);
    return result;
  };
  // A folder this run has locked by the same path is the same folder: the
  // run changes no directory.
  if (HeldLockOn(folder) >= 0) return result;
  if (const int injected = Injected("open")) return unavailable(injected);
  const int fd = OpenFolder(folder);
  if (fd < 0) return unavailable(errno);
  // A folder this run holds by another path: a second lock on it would be
  // refused as another run's. Its identity is asked for only then.
  struct stat status {};
  bool identified = false;
  if (!held_locks_.empty()) {
    if (::fstat(fd, &status) != 0) {
      const int error = errno;
      ::close(fd);
      return unavailable(error);
    }
    identified = true;
    if (HoldsLockOn(status)) {
      ::close(fd);
      return result;
    }
  }
  int error = Injected("flock");
  if (error == 0) {
    int locked = 0;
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
  held_locks_.push_back({fd, status.st_dev, status.st_ino, identified, folder});
  return result;
}

bool PosixHost::HoldsLockOn(const struct stat& folder) {
  for (HeldLock& held : held_locks_) {
    if (!held.identified) {
      struct stat own {};
      if (::fstat(held.fd, &own) != 0) continue;
      held.device = own.st_dev;
      held.inode = own.st_ino;
      held.identified = true;
    }
    if (held.device == folder.st_dev && held.inode == folder.st_ino) return true;
  }
  return false;
}

int PosixHost::HeldLockOn(const std::string& folder) const {
  for (const HeldLock& held : held_locks_) {
    if (held.folder == folder) return held.fd;
  }
  return -1;
}

void PosixHost::UnlockFolders() {
  // The end of the run: the files held since their opening go too.
  ReleaseHeldFiles();
  ReleaseFolderLocks();
}

void PosixHost::ReleaseFolderLocks() {
  for (const HeldLock& held : held_locks_) ::close(held.fd);
  held_locks_.clear();
}

}  // namespace trovelin
