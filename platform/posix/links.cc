// PosixHost: the second name of a file (the backup of the book), a call of its
// own, and the links on the way to a file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/host.h"
#include "platform/posix/paths.h"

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

namespace {

// No user has this number ((uid_t)-1 names no one).
constexpr std::uint32_t kNoOnesNumber = 0xFFFFFFFF;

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
    // The folder's owner may make any link in it; a folder that cannot be
    // looked at has no owner that a link could match.
    struct stat folder {};
    const std::uint32_t folder_owner = ::stat(reached.c_str(), &folder) == 0
                                           ? static_cast<std::uint32_t>(folder.st_uid)
                                           : kNoOnesNumber;
    links.push_back({.path = next.rfind("./", 0) == 0 ? next.substr(2) : next,
                     .owner = static_cast<std::uint32_t>(status.st_uid),
                     .folder_owner = folder_owner,
                     .by_administrator = status.st_uid == 0});
    const std::optional<std::string> text = LinkText(next);
    if (!text) break;
    if (text->front() == '/') reached = "/";
    push(*text);
  }
  return links;
}

}  // namespace trovelin
