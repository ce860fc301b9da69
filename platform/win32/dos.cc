// Win32Dos: paths and drives, the failure state, and the host's start and
// end.
#include "platform/win32/dos.h"

#include <windows.h>

#include <cwctype>
#include <optional>
#include <string>

#include "platform/win32/paths.h"
#include "platform/win32/process.h"
#include "platform/win32/text.h"

namespace trovelin {
namespace {

// The 0x80 limit keeps out accented letters that iswalpha may accept, so that the callers'
// subtraction of L'A' stays within 0 to 25.
bool HasDriveLetter(std::wstring_view path) {
  return path.size() >= 2 && path[1] == L':' && std::iswalpha(path[0]) && path[0] < 0x80;
}

}  // namespace

Win32Dos::Win32Dos(Win32FaultInjector injector) : injector_(std::move(injector)) {
  PrepareHostProcess();
  // Fills slots 0 to 4 with null, so that a DOS handle is its own index and files appended later
  // start at 5.
  handles_.assign(kFirstFileHandle, nullptr);
}

Win32Dos::~Win32Dos() {
  for (NativeHandle native : handles_) {
    if (native != nullptr) ::CloseHandle(native);
  }
  UnlockFolders();
}

DosVersion Win32Dos::Version() { return {3, 30}; }

// Relies on the state that CurrentDirectory stores: until that has succeeded once,
// reported_prefix_ is empty and each path must be a full one.
std::wstring Win32Dos::NativePath(std::string_view path) const {
  std::wstring native;
  // The match is byte for byte and takes only a bare name after the prefix: with "C:\work\"
  // reported, "C:\work\a.txt" qualifies, while "C:\work\sub\a.txt" is converted as a full path.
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
    // Windows does not turn "/" into "\" in a path with the long-path prefix, so it has to be done
    // here.
    for (wchar_t& c : native) {
      if (c == L'/') c = L'\\';
    }
  }
  // Tested before the network case, because these forms begin with two backslashes as well and
  // would otherwise be prefixed a second time.
  if (StartsWith(native, kLongPathPrefix) || StartsWith(native, L"\\\\.\\")) {
    // Already in the form Windows takes as it stands (a device's included).
  } else if (StartsWith(native, L"\\\\")) {
    native = std::wstring(kNetworkPathPrefix) + native.substr(2);
  } else if (HasDriveLetter(native) && native.size() >= 3 && native[2] == L'\\') {
    native = std::wstring(kLongPathPrefix) + native;
  } else {
    // "C:a.txt" ends up here too: it depends on a current directory, which a prefixed path never
    // consults.
    return {};  // not a full path
  }
  if (native.size() >= kLongestNativePath) return {};
  return native;
}

// Standard handles are looked up afresh on each call. Handles 3 and 4 find their null slots, so
// null is the one answer for "no such handle".
Win32Dos::NativeHandle Win32Dos::HandleOf(DosHandle handle) const {
  if (handle <= kStandardError) {
    static constexpr DWORD kStandard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    HANDLE native = ::GetStdHandle(kStandard[handle]);
    return native == INVALID_HANDLE_VALUE ? nullptr : native;
  }
  return handle < handles_.size() ? handles_[handle] : nullptr;
}

// Leaves failure_reason_ as it was; Fail sets it before coming here.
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

// Looks only at the last name of the path: a link among its folders alone does not trigger the
// lookup. Each failure on the way gives back the path as it came.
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
  // 0 is a failure; a length that reaches the buffer's size means that the path did not fit and
  // the buffer holds no usable result.
  if (length == 0 || length >= final_path.size()) return std::string(path);
  final_path.resize(length);
  return Utf8FromWide(WithoutLongPathPrefix(std::move(final_path)));
}

// With the long-path prefix added, a path of this length comes to kLongestNativePath - 1
// characters, the most that NativePath lets through.
std::size_t Win32Dos::MaxPathLength() { return kLongestNativePath - kLongPathPrefix.size() - 1; }

std::uint8_t Win32Dos::CurrentDrive() {
  const std::optional<std::wstring> here = ProcessDirectory();
  if (!here || !HasDriveLetter(*here)) return 2;  // C, which then has no directory
  // Counts from 0: a directory on D: gives 3.
  return static_cast<std::uint8_t>(std::towupper(here->front()) - L'A');
}

// Here `drive` counts from 1, unlike CurrentDrive's answer: D: is 4, and 0 matches no drive.
// Success also records the directory in both spellings for NativePath; a refused call leaves the
// earlier record in place.
std::optional<std::string> Win32Dos::CurrentDirectory(std::uint8_t drive) {
  if (Injected("GetCurrentDirectoryW") != 0) return std::nullopt;
  const std::optional<std::wstring> here = ProcessDirectory();
  // A network path has no drive letter: DOS knows no drive for it.
  if (!here || !HasDriveLetter(*here)) return std::nullopt;
  if (static_cast<unsigned>(std::towupper(here->front()) - L'A' + 1) != drive) return std::nullopt;
  // Skips the drive, the colon and the backslash: "D:\data\in" gives "data\in", and the prefix
  // becomes "D:\data\in\".
  const std::wstring_view rest = std::wstring_view(*here).substr(here->size() > 2 ? 3 : 2);
  const std::string directory = Utf8FromWide(rest);
  reported_prefix_ = std::string(1, static_cast<char>('A' + drive - 1)) + ":\\" + directory;
  // In a root directory the prefix is already complete as "D:\"; a second backslash would keep
  // resolved paths from matching it.
  if (!directory.empty()) reported_prefix_ += "\\";
  native_directory_ = *here;
  return directory;
}

std::uint16_t Win32Dos::ExtendedError() { return extended_error_; }

void Win32Dos::DiskReset() {}

// Hands back the handler it displaces, so that a caller can put it back later. With an empty
// handler, Fail skips the callback and just returns the refusal.
CriticalErrorHandler Win32Dos::SetCriticalErrorHandler(CriticalErrorHandler handler) {
  CriticalErrorHandler previous = std::move(handler_);
  handler_ = std::move(handler);
  return previous;
}

}  // namespace trovelin
