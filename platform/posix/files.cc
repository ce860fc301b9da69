// PosixHost: the file calls, each on the host call it stands for.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "platform/posix/host.h"
#include "platform/posix/paths.h"
#include "platform/posix/signals.h"

namespace trovelin {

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
  constexpr std::int64_t kNanoseconds = 1000000000;
  facts.size = static_cast<std::uint64_t>(status.st_size);
  facts.modified =
      static_cast<std::int64_t>(status.st_mtim.tv_sec) * kNanoseconds + status.st_mtim.tv_nsec;
  facts.changed =
      static_cast<std::int64_t>(status.st_ctim.tv_sec) * kNanoseconds + status.st_ctim.tv_nsec;
  return facts;
}

// A regular file that no one may write (no write bit for its owner, its
// group or the others) is read-only as a file with the DOS attribute is:
// refused to every user, root too, whose open the system lets through.
bool NoOneMayWrite(const struct stat& status) {
  return S_ISREG(status.st_mode) && (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool OpensForWriting(int flags) { return (flags & O_ACCMODE) != O_RDONLY; }

constexpr char kReadOnlyReason[] =
    "read-only: no one has the write bit (chmod u+w makes it writable)";

}  // namespace

DosResult PosixHost::RefuseReadOnly(int fd) {
  ::close(fd);
  failure_reason_ = kReadOnlyReason;
  return Refuse(dos_error::kAccessDenied, dos_error::kAccessDenied);
}

void PosixHost::SayWhenReadOnly(const std::string& host_path, int flags) {
  struct stat status {};
  const int looked = (flags & O_NOFOLLOW) != 0 ? ::lstat(host_path.c_str(), &status)
                                               : ::stat(host_path.c_str(), &status);
  if (looked == 0 && NoOneMayWrite(status)) failure_reason_ = kReadOnlyReason;
}

DosResult PosixHost::OpenHost(const std::string& host_path, int flags, HostCall call) {
  if (host_path.empty()) {
    failure_reason_ = std::strerror(ENOENT);
    return Refuse(dos_error::kPathNotFound, dos_error::kPathNotFound);
  }
  // O_NONBLOCK keeps the open of a FIFO without a peer from waiting forever;
  // it is taken off again before any transfer, where it means anything (not
  // on a regular file).
  if (const int injected = Injected("open")) return Fail(injected, call, host_path);
  const Within at = WithinFolder(host_path);
  int fd = -1;
  do {
    fd = ::openat(at.folder, at.name.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // A link that may not be followed is a refusal, not a missing path.
    if (errno == ELOOP && (flags & O_NOFOLLOW) != 0) {
      return Refuse(dos_error::kAccessDenied, dos_error::kAccessDenied);
    }
    const int error = errno;
    const DosResult failed = Fail(error, call, host_path);
    if (error == EACCES && OpensForWriting(flags)) SayWhenReadOnly(host_path, flags);
    return failed;
  }
  struct stat status {};
  const bool known = ::fstat(fd, &status) == 0;
  if (known && OpensForWriting(flags) && NoOneMayWrite(status)) return RefuseReadOnly(fd);
  if (known && S_ISDIR(status.st_mode)) {
    ::close(fd);
    failure_reason_ = std::strerror(EISDIR);
    return Refuse(dos_error::kAccessDenied, dos_error::kAccessDenied);
  }
  // The status flags are the open's own (F_SETFL changes only O_NONBLOCK of
  // them here), so they need not be asked for.
  if (!known || !S_ISREG(status.st_mode)) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  if (fd > 0xFFFF) return RefuseBeyondHandles(fd);
  KeepOpened(fd, host_path, known ? &status : nullptr);
  return DosResult::Ok(static_cast<std::uint16_t>(fd));
}

DosResult PosixHost::RefuseBeyondHandles(int fd) {
  ::close(fd);
  failure_reason_ = std::strerror(EMFILE);
  return Refuse(dos_error::kTooManyOpenFiles, dos_error::kTooManyOpenFiles);
}

void PosixHost::HoldFile(int fd, const struct stat& status) {
  if (!S_ISREG(status.st_mode) || fd <= kStandardError) return;
  for (const HeldFile& held : held_files_) {
    if (held.device == status.st_dev && held.inode == status.st_ino) return;
  }
  // A descriptor of its own, never read or written: the file's inode stays
  // in use, so no file made meanwhile can be given its number. It is a path
  // descriptor of its own open (through the process's own descriptor of
  // it), so that the run's close of its handle is the file's close still,
  // as watchers see it; where that cannot be made, a duplicate.
  const std::string own = "/proc/self/fd/" + std::to_string(fd);
  int held = ::open(own.c_str(), O_PATH | O_CLOEXEC);
  if (held >= 0) {
    struct stat reached {};
    if (::fstat(held, &reached) != 0 || reached.st_dev != status.st_dev ||
        reached.st_ino != status.st_ino) {
      ::close(held);
      held = -1;
    }
  }
  if (held < 0) held = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (held >= 0) held_files_.push_back({held, status.st_dev, status.st_ino});
}

void PosixHost::ReleaseHeldFiles() {
  for (const HeldFile& held : held_files_) ::close(held.fd);
  held_files_.clear();
}

void PosixHost::KeepOpened(int fd, const std::string& host_path, const struct stat* status) {
  open_files_.Forget(fd);
  if (status == nullptr) return;
  HoldFile(fd, *status);
  RememberFirstOpen(host_path, *status);
  open_files_.RememberStatus(fd, *status);
  // The standard handles share their position with the processes that
  // gave them; any other regular file's handle is the run's alone.
  if (S_ISREG(status->st_mode) && fd > kStandardError) open_files_.TrackPlace(fd, *status);
}

DosResult PosixHost::Open(std::string_view path, DosAccess access, const RecentCall& recent) {
  return OpenAccess(path, access, 0, recent);
}

DosResult PosixHost::OpenWithoutLinks(std::string_view path, DosAccess access,
                                      const RecentCall& recent) {
  return OpenAccess(path, access, O_NOFOLLOW, recent);
}

DosResult PosixHost::OpenAccess(std::string_view path, DosAccess access, int extra_flags,
                                const RecentCall& recent) {
  int flags = O_RDONLY;
  if (access == DosAccess::kWrite) flags = O_WRONLY;
  if (access == DosAccess::kReadWrite) flags = O_RDWR;
  const HostCall call =
      access == DosAccess::kRead ? HostCall::kOpenForReading : HostCall::kOpenForWriting;
  const std::string host_path = HostPath(path);
  const bool same_name = !host_path.empty() && recent.host_path == host_path;
  if (recent.kind == RecentCall::Kind::kParkedFile) {
    if (same_name && access != DosAccess::kRead) {
      if (std::optional<DosResult> taken = OpenParked(recent, host_path, access, call)) {
        return *taken;
      }
    } else {
      ::close(recent.fd);
    }
  }
  if (recent.kind == RecentCall::Kind::kMissingName && same_name) {
    // The name was missing an instant ago, and the run has done nothing
    // since: the open would find what the look found.
    if (const int injected = Injected("open")) return Fail(injected, call, host_path);
    return Fail(ENOENT, call, host_path);
  }
  return OpenHost(host_path, flags | extra_flags, call);
}

std::optional<DosResult> PosixHost::OpenParked(const RecentCall& parked,
                                               const std::string& host_path, DosAccess access,
                                               HostCall call) {
  const int fd = parked.fd;
  if (const int injected = Injected("open")) {
    ::close(fd);
    return Fail(injected, call, host_path);
  }
  struct stat status {};
  if (parked.status) {
    status = *parked.status;
  } else if (::fstat(fd, &status) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  KeepOpened(fd, host_path, &status);
  if (access == DosAccess::kWrite) open_files_.ForbidReads(fd);
  return DosResult::Ok(static_cast<std::uint16_t>(fd));
}

DosResult PosixHost::Create(std::string_view path) {
  const std::string host_path = HostPath(path);
  ForgetFirstOpen(host_path);
  return OpenHost(host_path, O_RDWR | O_CREAT | O_TRUNC, HostCall::kCreate);
}

void PosixHost::RememberFirstOpen(const std::string& host_path, const struct stat& status) {
  for (const FirstOpened& opened : first_opened_) {
    if (opened.host_path == host_path) return;
  }
  first_opened_.push_back({host_path, status, std::nullopt});
}

void PosixHost::ForgetFirstOpen(const std::string& host_path) {
  std::erase_if(first_opened_,
                [&](const FirstOpened& opened) { return opened.host_path == host_path; });
}

DosResult PosixHost::CreateNew(std::string_view path) { return CreateExclusive(path, 0666); }

DosResult PosixHost::CreatePrivate(std::string_view path) { return CreateExclusive(path, 0600); }

DosResult PosixHost::CreateExclusive(std::string_view path, mode_t mode) {
  const std::string host_path = HostPath(path);
  if (host_path.empty()) {
    failure_reason_ = std::strerror(ENOENT);
    return Refuse(dos_error::kPathNotFound, dos_error::kPathNotFound);
  }
  if (const int injected = Injected("open")) return Fail(injected, HostCall::kCreate, host_path);
  const Within at = WithinFolder(host_path);
  int fd = -1;
  do {
    fd = ::openat(at.folder, at.name.c_str(),
                  O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Fail(errno, HostCall::kCreate, host_path);
  // A file made for its owner alone gets no ACL from its folder's default
  // one: it is given its rights later, from the file whose place it takes,
  // and is never more open before its first byte than after.
  if (mode == 0600) {
    if (const int error = DropInheritedAcl(fd)) {
      ::close(fd);
      return Fail(error, HostCall::kCreate, host_path);
    }
  }
  ForgetFirstOpen(host_path);
  // The file made stays, empty, as a refused open leaves it.
  if (fd > 0xFFFF) return RefuseBeyondHandles(fd);
  open_files_.Forget(fd);
  if (struct stat made{}; ::fstat(fd, &made) == 0) HoldFile(fd, made);
  joined_.Leave({RecentCall::Kind::kMadeFile, host_path, fd, std::nullopt});
  return DosResult::Ok(static_cast<std::uint16_t>(fd));
}

DosResult PosixHost::Close(DosHandle handle, RecentCall recent) {
  if (recent.kind == RecentCall::Kind::kParkedFile) ::close(recent.fd);
  const bool made_just_now = recent.kind == RecentCall::Kind::kMadeFile && recent.fd == handle;
  if (const struct stat* known = open_files_.Status(handle); made_just_now && known != nullptr) {
    recent.status = *known;
  }
  // Linux releases the descriptor even when close reports a failure, so a
  // failed close is never repeated here.
  open_files_.Forget(handle);
  if (const int injected = Injected("close")) {
    ::close(handle);
    return Fail(injected, HostCall::kClose);
  }
  if (made_just_now) {
    // Nothing was written through it: its close has nothing to fail on,
    // and is made when the next call turns out not to be an open of it.
    recent.kind = RecentCall::Kind::kParkedFile;
    joined_.Leave(std::move(recent));
    return DosResult::Ok(0);
  }
  if (::close(handle) != 0 && errno != EINTR) return Fail(errno, HostCall::kClose);
  return DosResult::Ok(0);
}

DosResult PosixHost::Read(DosHandle handle, std::span<std::uint8_t> buffer) {
  const std::size_t count = buffer.size() > 0xFFFF ? 0xFFFF : buffer.size();
  if (const int injected = Injected("read")) return Fail(injected, HostCall::kRead);
  if (open_files_.ReadsForbidden(handle)) return Fail(EBADF, HostCall::kRead);
  if (FilePlace* place = open_files_.PlaceOf(handle)) {
    return ReadAheadInto(handle, *place, buffer.first(count));
  }
  // A device, a pipe, or a standard handle, whose position other processes
  // share: what a run reads of it is what it takes, no more.
  ssize_t got = 0;
  do {
    got = ::read(handle, buffer.data(), count);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return Fail(errno, HostCall::kRead);
  return DosResult::Ok(static_cast<std::uint16_t>(got));
}

int PosixHost::MoveSystemPosition(int fd, FilePlace& place) {
  if (place.system == place.position) return 0;
  if (::lseek(fd, static_cast<off_t>(place.position), SEEK_SET) < 0) return errno;
  place.system = place.position;
  return 0;
}

bool PosixHost::FillFromHole(int fd, FilePlace& place, ReadAhead& ahead) {
  KnownFile& file = *place.file;
  const std::uint64_t at = place.position;
  if (!file.sparse || at >= file.length) return false;
  const bool known = file.hole_changes == file.changes && at >= file.hole_start;
  if (!known || at >= file.hole_end) {
    // Where the next data begin: a hole lies before them (none past the end
    // of the data, up to the length). A file system that cannot tell has
    // no holes to pass over.
    const off_t data = ::lseek(fd, static_cast<off_t>(at), SEEK_DATA);
    std::uint64_t end = at;
    if (data >= 0) {
      place.system = static_cast<std::uint64_t>(data);
      end = static_cast<std::uint64_t>(data);
    } else if (errno == ENXIO) {
      end = file.length;
    } else {
      file.sparse = false;
      return false;
    }
    file.hole_start = at;
    file.hole_end = std::min(end, file.length);
    file.hole_changes = file.changes;
    if (file.hole_end <= at) return false;
  }
  const auto count =
      static_cast<std::size_t>(std::min<std::uint64_t>(ahead.bytes.size(), file.hole_end - at));
  std::memset(ahead.bytes.data(), 0, count);
  ahead.offset = at;
  ahead.end = count;
  ahead.changes = file.changes;
  ahead.pending_error = 0;
  ahead.ends_file = ahead.Stop() >= file.length;
  return true;
}

int PosixHost::Fill(int fd, FilePlace& place, ReadAhead& ahead) {
  if (FillFromHole(fd, place, ahead)) return 0;
  if (const int error = MoveSystemPosition(fd, place)) return error;
  ssize_t got = 0;
  do {
    got = ::read(fd, ahead.bytes.data(), ahead.bytes.size());
  } while (got < 0 && errno == EINTR);
  if (got < 0) return errno;
  const auto count = static_cast<std::size_t>(got);
  place.system += count;
  KnownFile& file = *place.file;
  ahead.offset = place.position;
  ahead.end = count;
  ahead.changes = file.changes;
  ahead.pending_error = 0;
  // A regular file gives a short read only at its end: one that stops at
  // the length the run knows needs no read of nothing to confirm it.
  ahead.ends_file = count == 0 || (count < ahead.bytes.size() && ahead.Stop() >= file.length);
  if (ahead.Stop() > file.length) file.length = ahead.Stop();
  return 0;
}

DosResult PosixHost::ReadAheadInto(DosHandle handle, FilePlace& place,
                                   std::span<std::uint8_t> buffer) {
  ReadAhead& ahead = open_files_.AheadOf(handle);
  if (!ahead.Current(*place.file)) ahead.Empty();
  std::size_t done = 0;
  while (done < buffer.size()) {
    const std::uint64_t at = place.position;
    if (at >= ahead.offset && at < ahead.Stop()) {
      const auto from = static_cast<std::size_t>(at - ahead.offset);
      const std::size_t take = std::min(buffer.size() - done, ahead.end - from);
      std::memcpy(buffer.data() + done, ahead.bytes.data() + from, take);
      place.position += take;
      done += take;
      continue;
    }
    if (at == ahead.Stop() && ahead.ends_file) break;
    if (at == ahead.Stop() && ahead.pending_error != 0) {
      // The failure met by the read before, which had bytes to hand out.
      if (done > 0) break;
      const int error = ahead.pending_error;
      ahead.pending_error = 0;
      return Fail(error, HostCall::kRead);
    }
    if (const int error = Fill(handle, place, ahead)) {
      if (done == 0) return Fail(error, HostCall::kRead);
      ahead.offset = at;
      ahead.end = 0;
      ahead.changes = place.file->changes;
      ahead.ends_file = false;
      ahead.pending_error = error;  // for the read that reaches it
      break;
    }
    if (ahead.end == 0) break;
  }
  return DosResult::Ok(static_cast<std::uint16_t>(done));
}

int PosixHost::StatusOf(int fd, struct stat& status) {
  if (const struct stat* known = open_files_.Status(fd)) {
    status = *known;
    return 0;
  }
  if (::fstat(fd, &status) != 0) return errno;
  open_files_.RememberStatus(fd, status);
  return 0;
}

DosResult PosixHost::CutAtPosition(DosHandle handle) {
  if (const int injected = Injected("fstat")) return Fail(injected, HostCall::kWrite);
  FilePlace* place = open_files_.PlaceOf(handle);
  if (place == nullptr) {
    struct stat status {};
    if (const int error = StatusOf(handle, status)) return Fail(error, HostCall::kWrite);
    // Only a regular file can be cut; for anything else a write of nothing
    // does nothing, as it does to a DOS device.
    if (!S_ISREG(status.st_mode)) return DosResult::Ok(0);
  }
  if (const int injected = Injected("lseek")) return Fail(injected, HostCall::kWrite);
  off_t here = 0;
  if (place != nullptr) {
    here = static_cast<off_t>(place->position);
  } else if ((here = ::lseek(handle, 0, SEEK_CUR)) < 0) {
    return Fail(errno, HostCall::kWrite);
  }
  if (const int injected = Injected("ftruncate")) return Fail(injected, HostCall::kWrite);
  // A file that already ends at the position is as the cut would leave it.
  if (place != nullptr && place->file->length == place->position) return DosResult::Ok(0);
  int cut = 0;
  do {
    cut = ::ftruncate(handle, here);
  } while (cut != 0 && errno == EINTR);
  if (cut != 0) return Fail(errno, HostCall::kWrite);
  if (place != nullptr) {
    place->file->length = place->position;
    ++place->file->changes;
  }
  return DosResult::Ok(0);
}

DosResult PosixHost::Write(DosHandle handle, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return CutAtPosition(handle);
  FilePlace* place = open_files_.PlaceOf(handle);
  // The bytes go where the DOS position stands, whatever was read ahead.
  if (place != nullptr) {
    if (const int error = MoveSystemPosition(handle, *place)) return Fail(error, HostCall::kWrite);
  }
  const std::size_t count = bytes.size() > 0xFFFF ? 0xFFFF : bytes.size();
  std::size_t done = 0;
  int error = 0;
  // cppcheck-suppress knownConditionTrueFalse ; count is at least 1: an empty write cuts instead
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
    error = errno;
    break;
  }
  if (place != nullptr && done > 0) {
    place->position += done;
    place->system += done;
    if (place->position > place->file->length) place->file->length = place->position;
    ++place->file->changes;
  }
  if (error != 0) return Fail(error, HostCall::kWrite);
  return DosResult::Ok(static_cast<std::uint16_t>(done));
}

DosSeekResult PosixHost::MoveFilePointer(DosHandle handle, SeekOrigin origin, std::int32_t offset) {
  FilePlace* place = open_files_.PlaceOf(handle);
  const int injected = Injected("lseek");
  off_t position = -1;
  int error = injected;
  if (error == 0 && place != nullptr) {
    // The handle keeps its own position: the system's moves at the next
    // transfer, if it must.
    std::int64_t base = 0;
    if (origin == SeekOrigin::kCurrent) base = static_cast<std::int64_t>(place->position);
    if (origin == SeekOrigin::kEnd) base = static_cast<std::int64_t>(place->file->length);
    position = static_cast<off_t>(base + offset);
    if (position < 0) error = EINVAL;
  } else if (error == 0) {
    int whence = SEEK_SET;
    if (origin == SeekOrigin::kCurrent) whence = SEEK_CUR;
    if (origin == SeekOrigin::kEnd) whence = SEEK_END;
    position = ::lseek(handle, offset, whence);
    if (position < 0) error = errno;
  }
  if (error == 0 && position > static_cast<off_t>(UINT32_MAX)) error = EOVERFLOW;
  DosSeekResult result;
  if (error != 0) {
    // A refused move leaves the position, and with it what was read ahead.
    const DosResult refused = Fail(error, HostCall::kSeek);
    result.failed = true;
    result.error = refused.value;
    return result;
  }
  if (place != nullptr) {
    place->position = static_cast<std::uint64_t>(position);
    open_files_.AheadOf(handle).pending_error = 0;
  }
  result.position = static_cast<std::uint32_t>(position);
  return result;
}

DosResult PosixHost::GetDeviceInformation(DosHandle handle) {
  if (const int injected = Injected("fstat")) return Fail(injected, HostCall::kQuery);
  struct stat status {};
  if (const int error = StatusOf(handle, status)) return Fail(error, HostCall::kQuery);
  if (!S_ISCHR(status.st_mode)) return DosResult::Ok(kHostDriveNumber - 1);
  std::uint16_t information = kDeviceIsCharacterDevice;
  if (::isatty(handle)) {
    if (handle == kStandardInput) information |= kDeviceIsConsoleInput;
    else if (handle == kStandardOutput) information |= kDeviceIsConsoleOutput;
    else information |= kDeviceIsConsoleInput | kDeviceIsConsoleOutput;
  }
  return DosResult::Ok(information);
}

DosResult PosixHost::SetDeviceInformation(DosHandle handle, std::uint16_t) {
  // A host device has no raw mode to switch to: every transfer is raw.
  struct stat status {};
  if (const int error = StatusOf(handle, status)) return Fail(error, HostCall::kQuery);
  return DosResult::Ok(0);
}

int PosixHost::SyncFailure(int fd) const {
  int error = Injected("fsync");
  if (error == 0) {
    int synced = 0;
    do {
      synced = ::fsync(fd);
    } while (synced != 0 && errno == EINTR);
    if (synced == 0) return 0;
    error = errno;
  }
  // Some file systems cannot sync at all; that is no failure.
  return error == EINVAL ? 0 : error;
}

DosResult PosixHost::Commit(DosHandle handle) {
  if (const int error = SyncFailure(handle)) return Fail(error, HostCall::kSync);
  return DosResult::Ok(0);
}

DosResult PosixHost::Replace(std::string_view from, std::string_view to) {
  if (const int injected = Injected("rename")) return Fail(injected, HostCall::kRename);
  const std::string from_path = HostPath(from);
  const std::string to_path = HostPath(to);
  const Within from_at = WithinFolder(from_path);
  const Within to_at = WithinFolder(to_path);
  const int error = RenameGuarded(from_path, [&] {
    return ::renameat(from_at.folder, from_at.name.c_str(), to_at.folder, to_at.name.c_str()) == 0
               ? 0
               : errno;
  });
  if (error != 0) {
    return Fail(error, HostCall::kRename);
  }
  ForgetFirstOpen(from_path);
  ForgetFirstOpen(to_path);
  return DosResult::Ok(0);
}

DosResult PosixHost::Delete(std::string_view path) {
  if (const int injected = Injected("unlink")) return Fail(injected, HostCall::kDelete);
  const std::string host_path = HostPath(path);
  const Within at = WithinFolder(host_path);
  if (::unlinkat(at.folder, at.name.c_str(), 0) != 0) return Fail(errno, HostCall::kDelete);
  if (GuardsFile(host_path)) UnguardFile();
  ForgetFirstOpen(host_path);
  return DosResult::Ok(0);
}

DosResult PosixHost::CommitDirectory(std::string_view path) {
  const std::string directory = FolderOf(HostPath(path));
  if (const int injected = Injected("open")) return Fail(injected, HostCall::kSync);
  // The descriptor that holds the folder's lock serves; another folder is
  // opened for the flush.
  const int held = HeldLockOn(directory);
  const int fd = held >= 0 ? held : ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(errno, HostCall::kSync);
  const int error = SyncFailure(fd);
  if (held < 0) ::close(fd);
  if (error != 0) return Fail(error, HostCall::kSync);
  return DosResult::Ok(0);
}

bool PosixHost::SameFile(DosHandle a, DosHandle b) {
  struct stat first {};
  struct stat second {};
  if (StatusOf(a, first) != 0 || StatusOf(b, second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::optional<FileFacts> PosixHost::PathFacts(std::string_view path, bool follow_links) {
  const std::string host_path = HostPath(path);
  if (host_path.empty()) return std::nullopt;
  // The reason of a look that fails is kept for the line that may name it.
  if (const int injected = Injected(follow_links ? "stat" : "lstat")) {
    failure_reason_ = std::strerror(injected);
    return std::nullopt;
  }
  struct stat status {};
  const Within at = WithinFolder(host_path);
  const int found =
      ::fstatat(at.folder, at.name.c_str(), &status, follow_links ? 0 : AT_SYMLINK_NOFOLLOW);
  if (found != 0) {
    failure_reason_ = std::strerror(errno);
    // Only a name that holds nothing, not even a link, is missing to every
    // open of it, whether it follows links or not.
    if (errno == ENOENT && !follow_links) {
      joined_.Leave({RecentCall::Kind::kMissingName, host_path, -1, std::nullopt});
    }
    return std::nullopt;
  }
  return FactsOf(status);
}

std::optional<FileFacts> PosixHost::HandleFacts(DosHandle handle) {
  if (Injected("fstat") != 0) return std::nullopt;
  struct stat status {};
  if (StatusOf(handle, status) != 0) return std::nullopt;
  return FactsOf(status);
}

}  // namespace trovelin
