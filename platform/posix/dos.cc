// PosixHost: paths and drives, the failure state, and the host's start and
// end.
#include "platform/posix/host.h"

#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>

#include "platform/posix/paths.h"
#include "platform/posix/process.h"
#include "platform/posix/signals.h"

namespace trovelin {

PosixHost::PosixHost(HostFaultInjector injector, JoinedCalls& joined)
    : injector_(std::move(injector)), joined_(joined) {
  // The kernel hands the effective user to the process at its start, and the
  // run never changes it: no call is needed to ask.
  errno = 0;
  const unsigned long user = ::getauxval(AT_EUID);
  running_user_ =
      errno == 0 ? static_cast<std::uint32_t>(user) : static_cast<std::uint32_t>(::geteuid());
  const std::array<std::optional<struct stat>, 3> standard = PrepareHostProcess();
  InstallTerminationHandlers();
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    const std::optional<struct stat>& status = standard.at(static_cast<std::size_t>(fd));
    if (status) open_files_.RememberStatus(fd, *status);
  }
}

PosixHost::~PosixHost() {
  ReleaseHeldFiles();
  ReleaseFolderLocks();
  SettleBreakSignals();
  RestoreTerminationHandlers();
}

DosVersion PosixHost::Version() { return {3, 30}; }

std::string PosixHost::HostPath(std::string_view path) const {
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

DosResult PosixHost::Refuse(std::uint16_t code, std::uint16_t extended) {
  extended_error_ = extended;
  return DosResult::Refused(code);
}

DosResult PosixHost::DeviceFailure(std::uint8_t device_code) {
  if (handler_) {
    CriticalError failure;
    failure.code = device_code;
    failure.disk_failure = true;
    handler_(failure);
  }
  return Refuse(dos_error::kGeneralFailure, dos_error::kFailOnCriticalError);
}

DosResult PosixHost::Fail(int error, HostCall call, std::string_view host_path) {
  failure_reason_ = std::strerror(error);
  const HostAnswer answer = HostFailureOf(error, call);
  switch (answer.kind) {
    case HostAnswer::Kind::kDeviceFailure: return DeviceFailure(answer.device_code);
    case HostAnswer::Kind::kMissingName:
      if (FolderExists(std::string(host_path))) {
        return Refuse(dos_error::kFileNotFound, dos_error::kFileNotFound);
      }
      return Refuse(dos_error::kPathNotFound, dos_error::kPathNotFound);
    case HostAnswer::Kind::kRefusal: break;
  }
  return Refuse(answer.code, answer.extended);
}

namespace {

// `path` (a host path that begins with "/") with its folder by its own path,
// no link and no ".." on the way, so that standard error names it as it
// is; `path` as it stands where the folder cannot be found.
std::string InRealFolder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return path;
  const std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
  char real[PATH_MAX];
  if (::realpath(folder.c_str(), real) == nullptr) return path;
  const std::string base(real);
  return (base == "/" ? std::string() : base) + path.substr(slash);
}

}  // namespace

std::string PosixHost::FinalPath(std::string_view path) {
  std::string current = HostPath(path);
  // Follows the links of the last component, as opening the file would.
  for (int depth = 0; depth < 40; ++depth) {
    struct stat status {};
    if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) break;
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
    if (length <= 0) break;
    target.resize(static_cast<std::size_t>(length));
    if (target.front() != '/') {
      const std::size_t slash = current.rfind('/');
      if (slash != std::string::npos) target.insert(0, current, 0, slash + 1);
    }
    current = target;
  }
  if (current == HostPath(path)) return std::string(path);
  if (current.front() != '/') {
    // A relative name reached through links stays relative to the current
    // directory; make it a host path that HostPath keeps as it stands.
    if (has_reported_directory_) {
      current.insert(0, "/" + reported_directory_ + "/");
    } else {
      char here[PATH_MAX];
      if (::getcwd(here, sizeof here) != nullptr) current.insert(0, std::string(here) + "/");
    }
  }
  return InRealFolder(current);
}

std::size_t PosixHost::MaxPathLength() { return PATH_MAX - 1; }

std::uint8_t PosixHost::CurrentDrive() { return kHostDriveNumber - 1; }

std::optional<std::string> PosixHost::CurrentDirectory(std::uint8_t drive) {
  if (drive != kHostDriveNumber) return std::nullopt;
  if (const int injected = Injected("getcwd")) {
    failure_reason_ = std::strerror(injected);
    return std::nullopt;
  }
  // The run changes no directory: the system is asked once.
  if (has_reported_directory_) return reported_directory_;
  char here[PATH_MAX];
  if (::getcwd(here, sizeof here) == nullptr) {
    failure_reason_ = std::strerror(errno);
    return std::nullopt;
  }
  reported_directory_ = here + 1;  // without the leading "/"
  has_reported_directory_ = true;
  return reported_directory_;
}

std::uint16_t PosixHost::ExtendedError() { return extended_error_; }

std::string PosixHost::FailureReason() { return failure_reason_; }

void PosixHost::RestoreFailureReason(std::string reason) { failure_reason_ = std::move(reason); }

void PosixHost::DiskReset() {}

CriticalErrorHandler PosixHost::SetCriticalErrorHandler(CriticalErrorHandler handler) {
  CriticalErrorHandler previous = std::move(handler_);
  handler_ = std::move(handler);
  return previous;
}

}  // namespace trovelin
