// Win32Dos: the file services. The console, the break keys, the
// environment and the end of the process are in console.cc.
#include "platform/win32/dos.h"

#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <winioctl.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cwctype>

#include "platform/win32/paths.h"
#include "platform/win32/text.h"

namespace trovelin {
namespace {

bool HasDriveLetter(std::wstring_view path) {
  return path.size() >= 2 && path[1] == L':' && std::iswalpha(path[0]) && path[0] < 0x80;
}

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
    links.push_back({Utf8FromWide(WithoutLongPathPrefix(here)), found.owner});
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

Win32Dos::Win32Dos(Win32FaultInjector injector) : injector_(std::move(injector)) {
  // A drive that is not ready fails the call; Windows never puts a box on
  // the screen to ask the user to abort or retry.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  handles_.assign(kFirstFileHandle, nullptr);
}

Win32Dos::~Win32Dos() {
  for (NativeHandle native : handles_) {
    if (native != nullptr) ::CloseHandle(native);
  }
  UnlockFolders();
}

DosVersion Win32Dos::Version() { return {3, 30}; }

std::wstring Win32Dos::NativePath(std::string_view path) const {
  std::wstring native;
  const bool in_current_directory =
      !reported_prefix_.empty() && path.size() > reported_prefix_.size() &&
      path.substr(0, reported_prefix_.size()) == reported_prefix_ &&
      path.substr(reported_prefix_.size()).find_first_of("\\/") == std::string_view::npos;
  if (in_current_directory) {
    // A name of the current directory is opened there, whatever the
    // directory's own spelling is (a network path included).
    const std::optional<std::wstring> name = WideFromUtf8(path.substr(reported_prefix_.size()));
    if (!name) return {};
    native = native_directory_ + L"\\" + *name;
  } else {
    const std::optional<std::wstring> wide = WideFromUtf8(path);
    if (!wide) return {};
    native = *wide;
    for (wchar_t& c : native) {
      if (c == L'/') c = L'\\';
    }
  }
  if (StartsWith(native, kLongPathPrefix) || StartsWith(native, L"\\\\.\\")) {
    // Already in the form Windows takes as it stands (a device's included).
  } else if (StartsWith(native, L"\\\\")) {
    native = std::wstring(kNetworkPathPrefix) + native.substr(2);
  } else if (HasDriveLetter(native) && native.size() >= 3 && native[2] == L'\\') {
    native = std::wstring(kLongPathPrefix) + native;
  } else {
    return {};  // not a full path
  }
  if (native.size() >= kLongestNativePath) return {};
  return native;
}

Win32Dos::NativeHandle Win32Dos::HandleOf(DosHandle handle) const {
  if (handle <= kStandardError) {
    static constexpr DWORD kStandard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    HANDLE native = ::GetStdHandle(kStandard[handle]);
    return native == INVALID_HANDLE_VALUE ? nullptr : native;
  }
  return handle < handles_.size() ? handles_[handle] : nullptr;
}

DosResult Win32Dos::Refuse(std::uint16_t code, std::uint16_t extended) {
  extended_error_ = extended;
  return DosResult::Refused(code);
}

std::string Win32Dos::ReasonOf(std::uint32_t error) { return Win32ErrorText(error); }

std::string Win32Dos::FailureReason() { return failure_reason_; }

void Win32Dos::RestoreFailureReason(std::string reason) { failure_reason_ = std::move(reason); }

DosResult Win32Dos::Fail(std::uint32_t error, Win32Call call) {
  // The reason first: a device failure's handler raises the run's error,
  // whose line reads it.
  failure_reason_ = ReasonOf(error);
  const Win32Answer answer = Win32FailureOf(error, call);
  if (answer.is_device_failure && handler_) {
    CriticalError failure;
    failure.code = answer.device_code;
    failure.disk_failure = true;
    handler_(failure);
  }
  return Refuse(answer.code, answer.extended);
}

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

std::string Win32Dos::FinalPath(std::string_view path) {
  const std::wstring native = NativePath(path);
  if (native.empty()) return std::string(path);
  const DWORD attributes = AttributesOf(native);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return std::string(path);
  }
  // A symbolic link: the file it finally names, as opening it reaches it.
  HANDLE opened =
      ::CreateFileW(native.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return std::string(path);
  std::wstring final_path(kLongestNativePath + 1, L'\0');
  const DWORD length =
      ::GetFinalPathNameByHandleW(opened, final_path.data(), static_cast<DWORD>(final_path.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  ::CloseHandle(opened);
  if (length == 0 || length >= final_path.size()) return std::string(path);
  final_path.resize(length);
  return Utf8FromWide(WithoutLongPathPrefix(std::move(final_path)));
}

std::size_t Win32Dos::MaxPathLength() { return kLongestNativePath - kLongPathPrefix.size() - 1; }

std::uint8_t Win32Dos::CurrentDrive() {
  const std::optional<std::wstring> here = ProcessDirectory();
  if (!here || !HasDriveLetter(*here)) return 2;  // C, which then has no directory
  return static_cast<std::uint8_t>(std::towupper(here->front()) - L'A');
}

std::optional<std::string> Win32Dos::CurrentDirectory(std::uint8_t drive) {
  if (Injected("GetCurrentDirectoryW") != 0) return std::nullopt;
  const std::optional<std::wstring> here = ProcessDirectory();
  // A network path has no drive letter: DOS knows no drive for it.
  if (!here || !HasDriveLetter(*here)) return std::nullopt;
  if (static_cast<unsigned>(std::towupper(here->front()) - L'A' + 1) != drive) return std::nullopt;
  const std::wstring_view rest = std::wstring_view(*here).substr(here->size() > 2 ? 3 : 2);
  const std::string directory = Utf8FromWide(rest);
  reported_prefix_ = std::string(1, static_cast<char>('A' + drive - 1)) + ":\\" + directory;
  if (!directory.empty()) reported_prefix_ += "\\";
  native_directory_ = *here;
  return directory;
}

std::uint16_t Win32Dos::ExtendedError() { return extended_error_; }

void Win32Dos::DiskReset() {}

CriticalErrorHandler Win32Dos::SetCriticalErrorHandler(CriticalErrorHandler handler) {
  CriticalErrorHandler previous = std::move(handler_);
  handler_ = std::move(handler);
  return previous;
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
        found.owner = OwnerNumberOf(opened);
        if (found.owner == kUnknownOwner) found.owner = kUnreadLinkOwner;
      }
    }
    ::CloseHandle(opened);
    return found;
  });
}

}  // namespace trovelin
