// PosixHost: paths and drives, the failure state, and what is left of the
// process's start that is not the console's.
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

namespace {

// The folder above `reached`, a path walked name by name with no link in
// it, as ".." leads there.
std::string ParentOf(const std::string& reached) {
  if (reached == "." || reached.ends_with("..")) return reached + "/..";
  const std::size_t cut = reached.rfind('/');
  if (cut == std::string::npos) return ".";
  return cut == 0 ? std::string("/") : reached.substr(0, cut);
}

// The text of the link `path`; nothing when it cannot be read.
std::optional<std::string> LinkText(const std::string& path) {
  std::string text(PATH_MAX, '\0');
  const ssize_t length = ::readlink(path.c_str(), text.data(), text.size());
  if (length <= 0) return std::nullopt;
  text.resize(static_cast<std::size_t>(length));
  return text;
}

}  // namespace

std::vector<LinkOnTheWay> PosixHost::LinksOnTheWay(std::string_view path) {
  std::vector<LinkOnTheWay> links;
  const std::string host_path = HostPath(path);
  if (host_path.empty()) return links;
  // The names still to walk, the next one last; `reached` is the path
  // walked so far, with no link in it.
  std::vector<std::string> names;
  auto push = [&names](std::string_view text) {
    const std::vector<std::string> parts = NamesOf(text);
    names.insert(names.end(), parts.rbegin(), parts.rend());
  };
  // The folder of `path` as it stands; its last name is walked.
  const std::size_t slash = host_path.rfind('/');
  std::string reached = slash == std::string::npos ? "." : host_path.substr(0, slash);
  if (reached.empty()) reached = "/";
  push(slash == std::string::npos ? host_path : host_path.substr(slash + 1));
  while (!names.empty() && links.size() < 40) {
    const std::string name = std::move(names.back());
    names.pop_back();
    if (name == ".") continue;
    if (name == "..") {
      reached = ParentOf(reached);
      continue;
    }
    const std::string next = (reached == "/" ? "" : reached) + "/" + name;
    struct stat status {};
    if (::lstat(next.c_str(), &status) != 0) break;
    if (!S_ISLNK(status.st_mode)) {
      reached = next;
      continue;
    }
    links.push_back({next.rfind("./", 0) == 0 ? next.substr(2) : next,
                     static_cast<std::uint32_t>(status.st_uid)});
    const std::optional<std::string> text = LinkText(next);
    if (!text) break;
    if (text->front() == '/') reached = "/";
    push(*text);
  }
  return links;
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
