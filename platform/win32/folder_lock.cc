// Win32Dos: the folder lock that keeps one run at a time in a folder.
#include <windows.h>

#include <optional>
#include <string>

#include "platform/win32/dos.h"
#include "platform/win32/paths.h"
#include "platform/win32/text.h"

namespace trovelin {
namespace {

bool SamePath(std::wstring_view one, std::wstring_view other) {
  return ::CompareStringOrdinal(one.data(), static_cast<int>(one.size()), other.data(),
                                static_cast<int>(other.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

FolderLock Win32Dos::LockFolder(std::string_view path) {
  FolderLock result;
  // The folder that holds `path`, or the current folder.
  std::wstring folder;
  if (path.empty()) {
    if (const std::optional<std::wstring> here = ProcessDirectory()) {
      folder = StartsWith(*here, L"\\\\") ? std::wstring(kNetworkPathPrefix) + here->substr(2)
                                          : std::wstring(kLongPathPrefix) + *here;
    }
  } else {
    folder = FolderOf(NativePath(path));
  }
  if (folder.empty()) {
    result.state = FolderLock::State::kUnavailable;
    result.reason = ReasonOf(win32_error::kPathNotFound);
    return result;
  }
  if (folder.back() == L':') folder.push_back(L'\\');  // a drive's root
  const DosResult locked = LockFolderAt(folder, !path.empty());
  if (!locked.failed) return result;
  if (extended_error_ == dos_error::kSharingViolation) {
    result.state = FolderLock::State::kHeld;
  } else if (extended_error_ == dos_error::kAccessDenied) {
    // A folder that this run may not open to lock it.
    result.state = FolderLock::State::kRefused;
    result.reason = failure_reason_;
  } else {
    result.state = FolderLock::State::kUnavailable;
    result.reason = failure_reason_;
  }
  return result;
}

DosResult Win32Dos::LockFolderAt(const std::wstring& folder, bool as_named) {
  for (const HeldFolder& held : folder_locks_) {
    if (SameObject(held.handle, folder)) return DosResult::Ok(0);  // this run's already
  }
  if (const std::uint32_t injected = Injected("CreateFileW")) {
    return Fail(injected, Win32Call::kOther);
  }
  // Access for adding files, shared for reading only: a second such open
  // (another run, on this machine or another) meets a sharing violation,
  // while a listing of the folder, which only reads and shares everything,
  // does not; without shared deletion, no program can rename the folder or
  // put a junction in its place while the run holds it. (DELETE access
  // would be refused outright: every process holds its current folder open
  // without sharing deletion.)
  HANDLE opened =
      ::CreateFileW(folder.c_str(), FILE_ADD_FILE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return Fail(::GetLastError(), Win32Call::kOther);
  // The path was worked out with every link followed: a folder reached by
  // it now under another final name came through a link put on the way
  // since, and is not the folder the run checked.
  if (as_named) {
    std::wstring final_path(kLongestNativePath + 1, L'\0');
    const DWORD length = ::GetFinalPathNameByHandleW(opened, final_path.data(),
                                                     static_cast<DWORD>(final_path.size()),
                                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    final_path.resize(length < final_path.size() ? length : 0);
    if (final_path.empty() || !SamePath(final_path, folder)) {
      ::CloseHandle(opened);
      const DosResult refused = Fail(ERROR_ACCESS_DENIED, Win32Call::kOther);
      failure_reason_ = "a junction or symbolic link on the way now leads to " +
                        (final_path.empty() ? std::string("a folder without a name")
                                            : Utf8FromWide(WithoutLongPathPrefix(final_path)));
      return refused;
    }
  }
  folder_locks_.push_back({folder, opened});
  return DosResult::Ok(0);
}

void Win32Dos::UnlockFolders() {
  for (const HeldFolder& held : folder_locks_) ::CloseHandle(held.handle);
  folder_locks_.clear();
}

bool Win32Dos::HeldFolderMoved(const std::wstring& target) {
  const std::wstring folder = FolderOf(target);
  for (const HeldFolder& held : folder_locks_) {
    if (!SamePath(held.path, folder) || SameObject(held.handle, folder)) continue;
    failure_reason_ = Utf8FromWide(WithoutLongPathPrefix(folder)) +
                      " is no longer the folder this run opened: a folder on the way was moved "
                      "or replaced";
    return true;
  }
  return false;
}

bool Win32Dos::SameObject(NativeHandle held, const std::wstring& path) const {
  // An open without access rights is never refused for sharing.
  HANDLE probe = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION one;
  BY_HANDLE_FILE_INFORMATION other;
  const bool same = ::GetFileInformationByHandle(held, &one) != 0 &&
                    ::GetFileInformationByHandle(probe, &other) != 0 &&
                    one.dwVolumeSerialNumber == other.dwVolumeSerialNumber &&
                    one.nFileIndexHigh == other.nFileIndexHigh &&
                    one.nFileIndexLow == other.nFileIndexLow;
  ::CloseHandle(probe);
  return same;
}

}  // namespace trovelin
