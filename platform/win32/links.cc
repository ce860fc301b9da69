// Win32Dos: the second name of a file (the backup of the book), a call of its
// own, and the symbolic links and junctions met on the way of a path.
#include <windows.h>
// After windows.h, which it needs.
#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/dos.h"
#include "platform/win32/paths.h"
#include "platform/win32/text.h"

namespace trovelin {
namespace {

// As many links as a walk follows before it gives up (the system's own
// limit is near it).
constexpr std::size_t kMostLinks = 40;
constexpr DWORD kRelativeLink = 1;  // SYMLINK_FLAG_RELATIVE

// The names of `path` from its start, split at either separator.
std::vector<std::wstring> NamesOf(std::wstring_view path) {
  std::vector<std::wstring> names;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find_first_of(L"\\/", start), path.size());
    if (end > start) names.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

// The root of the Windows path `native`: "\\?\X:", "\\?\UNC\server\share",
// "\\?\Volume{...}".
std::wstring RootOf(std::wstring_view native) {
  std::size_t names = StartsWith(native, kNetworkPathPrefix) ? 3 : 1;
  std::size_t at = kLongPathPrefix.size();
  while (names-- > 0 && at != std::wstring_view::npos) at = native.find(L'\\', at + 1);
  return std::wstring(native.substr(0, std::min(at, native.size())));
}

}  // namespace

DosResult Win32Dos::Link(std::string_view existing, std::string_view new_name) {
  const std::wstring source = NativePath(existing);
  const std::wstring name = NativePath(new_name);
  if (source.empty() || name.empty()) return Fail(win32_error::kPathNotFound, Win32Call::kOther);
  if (const std::uint32_t injected = Injected("CreateHardLinkW")) {
    return Fail(injected, Win32Call::kOther);
  }
  if (::CreateHardLinkW(name.c_str(), source.c_str(), nullptr) != 0) return DosResult::Ok(0);
  const DWORD error = ::GetLastError();
  // FAT makes no second names; a file may have at most 1023.
  if (error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED ||
      error == ERROR_TOO_MANY_LINKS) {
    failure_reason_ = ReasonOf(error);
    return Refuse(dos_error::kInvalidFunction, dos_error::kInvalidFunction);
  }
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
    failure_reason_ = ReasonOf(error);
    return Refuse(dos_error::kFileExists, dos_error::kFileExists);
  }
  return Fail(error, Win32Call::kOther);
}

std::optional<Win32LinkText> Win32LinkTextOf(std::span<const std::uint8_t> data) {
  // The tag, the length of the data and a reserved word; then the offset
  // and length in bytes of the substitute and the print name within the
  // names that follow (after a word of flags for a symbolic link).
  auto word = [&](std::size_t at) {
    std::uint16_t value = 0;
    std::memcpy(&value, data.data() + at, sizeof value);
    return value;
  };
  auto double_word = [&](std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, data.data() + at, sizeof value);
    return value;
  };
  if (data.size() < 16) return std::nullopt;
  const std::uint32_t tag = double_word(0);
  std::size_t names = 16;
  Win32LinkText text;
  if (tag == IO_REPARSE_TAG_SYMLINK) {
    names = 20;
    if (data.size() < names) return std::nullopt;
    text.relative = (double_word(16) & kRelativeLink) != 0;
  } else if (tag != IO_REPARSE_TAG_MOUNT_POINT) {
    return std::nullopt;
  }
  const std::size_t offset = names + word(8);
  const std::size_t length = word(10);
  if (offset + length > data.size()) return std::nullopt;
  text.target.resize(length / sizeof(wchar_t));
  std::memcpy(text.target.data(), data.data() + offset, text.target.size() * sizeof(wchar_t));
  return text;
}

std::vector<LinkOnTheWay> Win32WalkLinks(const std::wstring& native, const Win32LookAtName& look) {
  std::vector<LinkOnTheWay> links;
  const std::wstring start = FolderOf(native);
  if (start.empty()) return links;
  // The names still to walk, the next one last; `reached` is the folder
  // reached so far.
  std::wstring reached = start;
  if (reached.back() == L'\\') reached.pop_back();
  std::vector<std::wstring> ahead{native.substr(native.rfind(L'\\') + 1)};
  while (!ahead.empty() && links.size() < kMostLinks) {
    const std::wstring name = std::move(ahead.back());
    ahead.pop_back();
    if (name == L".") continue;
    if (name == L"..") {
      const std::size_t up = reached.rfind(L'\\');
      if (up != std::wstring::npos && up >= RootOf(reached).size()) reached.resize(up);
      continue;
    }
    std::wstring here = reached + L"\\" + name;
    Win32NameLook found = look(here);
    if (!found.exists) break;
    if (!found.link) {
      reached = std::move(here);
      continue;
    }
    links.push_back({.path = Utf8FromWide(WithoutLongPathPrefix(here)),
                     .owner = found.owner,
                     .folder_owner = found.folder_owner,
                     .by_administrator = found.by_administrator});
    std::wstring target = std::move(found.link->target);
    if (!found.link->relative) {
      constexpr std::wstring_view kObjectPrefix = L"\\??\\";
      if (StartsWith(target, kObjectPrefix)) target.erase(0, kObjectPrefix.size());
      target.insert(0, kLongPathPrefix);
      reached = RootOf(target);
      target.erase(0, reached.size());
    } else if (StartsWith(target, L"\\")) {
      reached = RootOf(reached);  // from the root of the link's drive
    }
    const std::vector<std::wstring> names = NamesOf(target);
    ahead.insert(ahead.end(), names.rbegin(), names.rend());
  }
  return links;
}

std::vector<LinkOnTheWay> Win32Dos::LinksOnTheWay(std::string_view path) {
  const std::wstring native = NativePath(path);
  if (native.empty()) return {};
  return Win32WalkLinks(native, [this](const std::wstring& here) {
    Win32NameLook found;
    const DWORD attributes = AttributesOf(here);
    found.exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (!found.exists || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return found;
    // The link itself, for its owner and its text.
    HANDLE opened = ::CreateFileW(
        here.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
      found.exists = false;
      return found;
    }
    std::vector<std::uint8_t> data(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
    DWORD got = 0;
    if (::DeviceIoControl(opened, FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(),
                          static_cast<DWORD>(data.size()), &got, nullptr) != 0) {
      found.link = Win32LinkTextOf(std::span<const std::uint8_t>(data.data(), got));
      // A link whose owner cannot be read is trusted by no one: its number
      // is neither the run's nor any file's (an owner that cannot be read
      // elsewhere is kUnknownOwner).
      if (found.link) {
        found.owner = OwnerNumberOf(opened, &found.by_administrator);
        if (found.owner == kUnknownOwner) found.owner = kUnreadLinkOwner;
      }
    }
    ::CloseHandle(opened);
    if (found.link) {
      // The folder's owner may make any link in it; a folder whose owner
      // cannot be read matches no link's owner.
      found.folder_owner = kUnreadFolderOwner;
      HANDLE folder = ::CreateFileW(FolderOf(here).c_str(), READ_CONTROL,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      if (folder != INVALID_HANDLE_VALUE) {
        const std::uint32_t owner = OwnerNumberOf(folder);
        if (owner != kUnknownOwner) found.folder_owner = owner;
        ::CloseHandle(folder);
      }
    }
    return found;
  });
}

}  // namespace trovelin
