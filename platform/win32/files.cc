// Win32Dos: the file calls, each on the Win32 call it stands for.
#include <windows.h>

#include <cstdint>

#include "platform/win32/dos.h"
#include "platform/win32/paths.h"
#include "platform/win32/signals.h"

namespace trovelin {

const std::uint32_t Win32Dos::kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

DosResult Win32Dos::Adopt(NativeHandle native) {
  for (std::size_t slot = kFirstFileHandle; slot < handles_.size(); ++slot) {
    if (handles_[slot] == nullptr) {
      handles_[slot] = native;
      return DosResult::Ok(static_cast<std::uint16_t>(slot));
    }
  }
  if (handles_.size() < kHandleLimit) {
    handles_.push_back(native);
    return DosResult::Ok(static_cast<std::uint16_t>(handles_.size() - 1));
  }
  ::CloseHandle(native);
  return Fail(win32_error::kTooManyOpenFiles, Win32Call::kOther);
}

DosResult Win32Dos::OpenNative(std::string_view path, std::uint32_t access, std::uint32_t share,
                               std::uint32_t disposition, Win32Call call, std::uint32_t flags,
                               void* security) {
  const std::wstring native = NativePath(path);
  if (native.empty()) return Fail(win32_error::kPathNotFound, Win32Call::kOther);
  if (const std::uint32_t injected = Injected("CreateFileW")) return Fail(injected, call);
  HANDLE opened =
      ::CreateFileW(native.c_str(), access, share, static_cast<SECURITY_ATTRIBUTES*>(security),
                    disposition, FILE_ATTRIBUTE_NORMAL | flags, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return Fail(::GetLastError(), call);
  BY_HANDLE_FILE_INFORMATION information;
  const bool known = ::GetFileInformationByHandle(opened, &information) != 0;
  // A read-only file is not written, whoever runs the program (an
  // administrator's open would succeed); a link opened as itself is not
  // gone through.
  if (known && (((access & GENERIC_WRITE) != 0 &&
                 (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) ||
                ((flags & FILE_FLAG_OPEN_REPARSE_POINT) != 0 &&
                 (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0))) {
    ::CloseHandle(opened);
    return Fail(win32_error::kAccessDenied, Win32Call::kOther);
  }
  return Adopt(opened);
}

DosResult Win32Dos::Open(std::string_view path, DosAccess access) {
  if (access == DosAccess::kRead) {
    return OpenNative(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      OPEN_EXISTING, Win32Call::kOpenForReading);
  }
  const DWORD rights = access == DosAccess::kWrite ? GENERIC_WRITE : GENERIC_READ | GENERIC_WRITE;
  return OpenNative(path, rights, FILE_SHARE_READ, OPEN_EXISTING, Win32Call::kOpenForWriting);
}

DosResult Win32Dos::OpenWithoutLinks(std::string_view path, DosAccess access) {
  const DWORD rights = access == DosAccess::kRead    ? GENERIC_READ
                       : access == DosAccess::kWrite ? GENERIC_WRITE
                                                     : GENERIC_READ | GENERIC_WRITE;
  const DWORD share = access == DosAccess::kRead
                          ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE
                          : FILE_SHARE_READ;
  return OpenNative(
      path, rights, share, OPEN_EXISTING,
      access == DosAccess::kRead ? Win32Call::kOpenForReading : Win32Call::kOpenForWriting,
      FILE_FLAG_OPEN_REPARSE_POINT);
}

DosResult Win32Dos::Create(std::string_view path) {
  // Opened as it is and then cut: a create that replaced the file would
  // refuse one with the hidden attribute.
  const DosResult created = OpenNative(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                       OPEN_ALWAYS, Win32Call::kCreate);
  if (created.failed) return created;
  if (::SetEndOfFile(handles_[created.value]) == 0) {
    const DWORD error = ::GetLastError();
    ::CloseHandle(handles_[created.value]);
    handles_[created.value] = nullptr;
    return Fail(error, Win32Call::kCreate);
  }
  return created;
}

DosResult Win32Dos::CreatePrivate(std::string_view path) {
  // A protected access control list that lets in the user who runs the
  // program alone, until CopyAccessRights gives the file the list of the
  // file it replaces. Where that list cannot be built, the file gets what
  // its folder hands down, as CreateNew's does.
  HANDLE token = nullptr;
  std::vector<std::uint8_t> user(256);
  DWORD needed = 0;
  const bool has_user = ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token) != 0 &&
                        ::GetTokenInformation(token, TokenUser, user.data(),
                                              static_cast<DWORD>(user.size()), &needed) != 0;
  if (token != nullptr) ::CloseHandle(token);
  if (!has_user) return CreateNew(path);
  PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  const DWORD acl_size =
      static_cast<DWORD>(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(sid));
  std::vector<std::uint8_t> acl_bytes(acl_size);
  PACL acl = reinterpret_cast<PACL>(acl_bytes.data());
  SECURITY_DESCRIPTOR descriptor;
  if (::InitializeAcl(acl, acl_size, ACL_REVISION) == 0 ||
      ::AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) == 0 ||
      ::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) == 0 ||
      ::SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) == 0 ||
      ::SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED) == 0) {
    return CreateNew(path);
  }
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), &descriptor, FALSE};
  // FILE_SHARE_DELETE: the file may take another's name while it is open
  // (a file made new, renamed before its first byte); its ACL keeps
  // everyone else out.
  return OpenNative(path, GENERIC_READ | GENERIC_WRITE | WRITE_DAC,
                    FILE_SHARE_READ | FILE_SHARE_DELETE, CREATE_NEW, Win32Call::kCreate, 0,
                    &attributes);
}

DosResult Win32Dos::CreateNew(std::string_view path) {
  // WRITE_DAC: the replacement gets the access rights of the file it
  // replaces through this handle. FILE_SHARE_DELETE: it may be renamed
  // while open, as CreatePrivate's.
  return OpenNative(path, GENERIC_READ | GENERIC_WRITE | WRITE_DAC,
                    FILE_SHARE_READ | FILE_SHARE_DELETE, CREATE_NEW, Win32Call::kCreate);
}

DosResult Win32Dos::Close(DosHandle handle) {
  NativeHandle native = HandleOf(handle);
  if (native == nullptr || handle < kFirstFileHandle) {
    return Fail(win32_error::kInvalidHandle, Win32Call::kOther);
  }
  // The handle is gone whatever CloseHandle answers: a failed close is
  // never repeated.
  handles_[handle] = nullptr;
  if (const std::uint32_t injected = Injected("CloseHandle")) {
    ::CloseHandle(native);
    return Fail(injected, Win32Call::kClose);
  }
  if (::CloseHandle(native) == 0) return Fail(::GetLastError(), Win32Call::kClose);
  return DosResult::Ok(0);
}

DosResult Win32Dos::Read(DosHandle handle, std::span<std::uint8_t> buffer) {
  NativeHandle native = HandleOf(handle);
  if (native == nullptr) return Fail(win32_error::kInvalidHandle, Win32Call::kOther);
  const DWORD count = buffer.size() > 0xFFFF ? 0xFFFF : static_cast<DWORD>(buffer.size());
  if (const std::uint32_t injected = Injected("ReadFile")) return Fail(injected, Win32Call::kRead);
  DWORD got = 0;
  if (::ReadFile(native, buffer.data(), count, &got, nullptr) == 0) {
    const DWORD error = ::GetLastError();
    // The end of a pipe whose writer is gone is its end of file.
    if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return DosResult::Ok(0);
    return Fail(error, Win32Call::kRead);
  }
  return DosResult::Ok(static_cast<std::uint16_t>(got));
}

DosResult Win32Dos::Write(DosHandle handle, std::span<const std::uint8_t> bytes) {
  NativeHandle native = HandleOf(handle);
  if (native == nullptr) return Fail(win32_error::kInvalidHandle, Win32Call::kOther);
  if (bytes.empty()) {
    // Only a disk file can be cut; for anything else a write of nothing
    // does nothing, as it does to a DOS device.
    if (::GetFileType(native) != FILE_TYPE_DISK) return DosResult::Ok(0);
    if (const std::uint32_t injected = Injected("SetEndOfFile")) {
      return Fail(injected, Win32Call::kWrite);
    }
    if (::SetEndOfFile(native) == 0) return Fail(::GetLastError(), Win32Call::kWrite);
    return DosResult::Ok(0);
  }
  const std::size_t count = bytes.size() > 0xFFFF ? 0xFFFF : bytes.size();
  std::size_t done = 0;
  while (done < count) {
    std::uint32_t error = Injected("WriteFile");
    DWORD put = 0;
    if (error == 0 && ::WriteFile(native, bytes.data() + done, static_cast<DWORD>(count - done),
                                  &put, nullptr) == 0) {
      error = ::GetLastError();
    }
    if (error == 0) {
      if (put == 0) break;
      done += put;
      continue;
    }
    // A full disk stores what it could: the short count tells the caller.
    if (IsDiskFull(error)) {
      failure_reason_ = ReasonOf(error);
      break;
    }
    return Fail(error, Win32Call::kWrite);
  }
  return DosResult::Ok(static_cast<std::uint16_t>(done));
}

DosSeekResult Win32Dos::MoveFilePointer(DosHandle handle, SeekOrigin origin, std::int32_t offset) {
  DosSeekResult result;
  auto refused = [&](DosResult answer) {
    result.failed = true;
    result.error = answer.value;
    return result;
  };
  NativeHandle native = HandleOf(handle);
  if (native == nullptr) {
    return refused(Fail(win32_error::kInvalidHandle, Win32Call::kOther));
  }
  DWORD method = FILE_BEGIN;
  if (origin == SeekOrigin::kCurrent) method = FILE_CURRENT;
  if (origin == SeekOrigin::kEnd) method = FILE_END;
  if (const std::uint32_t injected = Injected("SetFilePointerEx")) {
    return refused(Fail(injected, Win32Call::kSeek));
  }
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  LARGE_INTEGER position;
  if (::SetFilePointerEx(native, distance, &position, method) == 0) {
    return refused(Fail(::GetLastError(), Win32Call::kSeek));
  }
  // DOS positions are 32 bits: a file pointer past 4 GiB cannot be given.
  if (position.QuadPart < 0 || position.QuadPart > static_cast<LONGLONG>(UINT32_MAX)) {
    return refused(Fail(ERROR_NEGATIVE_SEEK, Win32Call::kSeek));
  }
  result.position = static_cast<std::uint32_t>(position.QuadPart);
  return result;
}

DosResult Win32Dos::GetDeviceInformation(DosHandle handle) {
  NativeHandle native = HandleOf(handle);
  if (native == nullptr) return Fail(win32_error::kInvalidHandle, Win32Call::kOther);
  const DWORD type = ::GetFileType(native);
  if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) {
    return Fail(win32_error::kInvalidHandle, Win32Call::kOther);
  }
  if (type != FILE_TYPE_CHAR) return DosResult::Ok(CurrentDrive());
  std::uint16_t information = kDeviceIsCharacterDevice;
  // Only the console answers GetConsoleMode: a character device that is
  // not the console (NUL, a serial port) is no console.
  DWORD mode = 0;
  if (::GetConsoleMode(native, &mode) != 0) {
    if (handle == kStandardInput) {
      information |= kDeviceIsConsoleInput;
    } else if (handle == kStandardOutput) {
      information |= kDeviceIsConsoleOutput;
    } else {
      information |= kDeviceIsConsoleInput | kDeviceIsConsoleOutput;
    }
  }
  return DosResult::Ok(information);
}

DosResult Win32Dos::SetDeviceInformation(DosHandle handle, std::uint16_t) {
  // A Windows device has no raw mode to switch to: every transfer is raw.
  if (HandleOf(handle) == nullptr) {
    return Fail(win32_error::kInvalidHandle, Win32Call::kOther);
  }
  return DosResult::Ok(0);
}

DosResult Win32Dos::Commit(DosHandle handle) {
  NativeHandle native = HandleOf(handle);
  if (native == nullptr) return Fail(win32_error::kInvalidHandle, Win32Call::kOther);
  if (const std::uint32_t injected = Injected("FlushFileBuffers")) {
    return Fail(injected, Win32Call::kCommit);
  }
  if (::FlushFileBuffers(native) == 0) return Fail(::GetLastError(), Win32Call::kCommit);
  return DosResult::Ok(0);
}

DosResult Win32Dos::Replace(std::string_view from, std::string_view to) {
  return Move(from, to, /*replacing=*/true);
}

DosResult Win32Dos::RenameNew(std::string_view from, std::string_view to) {
  return Move(from, to, /*replacing=*/false);
}

DosResult Win32Dos::Move(std::string_view from, std::string_view to, bool replacing) {
  const std::wstring source = NativePath(from);
  const std::wstring target = NativePath(to);
  if (source.empty() || target.empty()) {
    return Fail(win32_error::kPathNotFound, Win32Call::kOther);
  }
  // Windows refuses to replace a read-only file; Wine does not. The host
  // asks the attribute itself, so that both refuse alike.
  const DWORD kept = replacing ? AttributesOf(target) : INVALID_FILE_ATTRIBUTES;
  if (kept != INVALID_FILE_ATTRIBUTES && (kept & FILE_ATTRIBUTE_READONLY) != 0) {
    return Fail(win32_error::kAccessDenied, Win32Call::kOther);
  }
  if (const std::uint32_t injected = Injected("MoveFileExW")) {
    return Fail(injected, Win32Call::kCommit);
  }
  // The folder moved into is the one this run checked and holds: its path
  // names it just before the move, and still just after (the held folder
  // itself cannot be moved; a folder above it can, where the file system
  // lets a folder with open handles below it be renamed).
  if (HeldFolderMoved(target)) return Refuse(dos_error::kAccessDenied, dos_error::kAccessDenied);
  // One step: the target is the old file or the complete new one. (Not
  // ReplaceFileW, which can fail after the old file is gone.) Without
  // MOVEFILE_REPLACE_EXISTING a file that has the name is kept: 80.
  const DWORD flags =
      replacing ? MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH : MOVEFILE_WRITE_THROUGH;
  const std::uint32_t error = MoveGuarded(source, [&]() -> std::uint32_t {
    return ::MoveFileExW(source.c_str(), target.c_str(), flags) == 0 ? ::GetLastError() : 0;
  });
  if (error != 0) {
    // A name that is taken is kept: 80, as a create of a taken name answers.
    if (!replacing && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)) {
      return Fail(error, Win32Call::kCreate);
    }
    return Fail(error, Win32Call::kCommit);
  }
  if (HeldFolderMoved(target)) return Refuse(dos_error::kAccessDenied, dos_error::kAccessDenied);
  // Wine gives the result the attributes it had before the move was
  // asked; the kept ones are set again where they went missing. The file
  // is already the new one: this cannot fail the run.
  if (kept != INVALID_FILE_ATTRIBUTES) {
    const DWORD now = AttributesOf(target);
    if (now != INVALID_FILE_ATTRIBUTES && (now & kKeptAttributes) != (kept & kKeptAttributes)) {
      DWORD wanted = (now & ~kKeptAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL)) |
                     (kept & kKeptAttributes);
      if (wanted == 0) wanted = FILE_ATTRIBUTE_NORMAL;
      ::SetFileAttributesW(target.c_str(), wanted);
    }
  }
  return DosResult::Ok(0);
}

DosResult Win32Dos::Delete(std::string_view path) {
  const std::wstring native = NativePath(path);
  if (native.empty()) return Fail(win32_error::kPathNotFound, Win32Call::kOther);
  if (const std::uint32_t injected = Injected("DeleteFileW")) {
    return Fail(injected, Win32Call::kOther);
  }
  if (::DeleteFileW(native.c_str()) == 0) return Fail(::GetLastError(), Win32Call::kOther);
  UnguardNativeFile(native);
  return DosResult::Ok(0);
}

DosResult Win32Dos::CommitDirectory(std::string_view path) {
  const std::wstring folder = FolderOf(NativePath(path));
  if (folder.empty()) return Fail(win32_error::kPathNotFound, Win32Call::kOther);
  // A folder is flushed through a handle opened for writing: the lock's,
  // when this run holds the folder (no other handle may write it then), or
  // one opened for the flush. Where the system gives none, there is nothing
  // this host can flush.
  HANDLE lock = nullptr;
  for (const HeldFolder& held : folder_locks_) {
    if (SameObject(held.handle, folder)) lock = held.handle;
  }
  HANDLE opened = lock;
  if (opened == nullptr) {
    opened = ::CreateFileW(folder.c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  }
  if (opened == INVALID_HANDLE_VALUE) return DosResult::Ok(0);
  std::uint32_t error = Injected("FlushFileBuffers");
  if (error == 0 && ::FlushFileBuffers(opened) == 0) error = ::GetLastError();
  if (opened != lock) ::CloseHandle(opened);
  switch (error) {
    case NO_ERROR:
    case ERROR_INVALID_FUNCTION:
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_HANDLE:
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_PARAMETER: return DosResult::Ok(0);
    default: return Fail(error, Win32Call::kCommit);
  }
}

std::optional<FileFacts> Win32Dos::FactsOf(NativeHandle native) {
  FileFacts facts;
  const DWORD type = ::GetFileType(native);
  if (type == FILE_TYPE_CHAR) {
    facts.kind = FileKind::kCharacterDevice;
    return facts;
  }
  if (type == FILE_TYPE_PIPE) {
    facts.kind = FileKind::kFifo;
    return facts;
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (::GetFileInformationByHandle(native, &information) == 0) return std::nullopt;
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    facts.kind = FileKind::kSymbolicLink;
  } else if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    facts.kind = FileKind::kDirectory;
  }
  facts.links = information.nNumberOfLinks;
  // Windows keeps no time of a change of the rights: `changed` stays 0.
  facts.size =
      (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
  facts.modified = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(information.ftLastWriteTime.dwHighDateTime) << 32) |
      information.ftLastWriteTime.dwLowDateTime);
  facts.volume = information.dwVolumeSerialNumber;
  facts.serial =
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  facts.owner = OwnerNumberOf(native);
  return facts;
}

std::optional<FileFacts> Win32Dos::PathFacts(std::string_view path, bool follow_links) {
  const std::wstring native = NativePath(path);
  if (native.empty()) return std::nullopt;
  // No access to the data: the look is never refused for sharing.
  const DWORD flags =
      FILE_FLAG_BACKUP_SEMANTICS | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE opened = ::CreateFileW(native.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, flags, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<FileFacts> facts = FactsOf(opened);
  ::CloseHandle(opened);
  return facts;
}

std::optional<FileFacts> Win32Dos::HandleFacts(DosHandle handle) {
  NativeHandle native = HandleOf(handle);
  if (native == nullptr) return std::nullopt;
  return FactsOf(native);
}

bool Win32Dos::SameFile(DosHandle a, DosHandle b) {
  NativeHandle first = HandleOf(a);
  NativeHandle second = HandleOf(b);
  if (first == nullptr || second == nullptr) return false;
  BY_HANDLE_FILE_INFORMATION one;
  BY_HANDLE_FILE_INFORMATION other;
  if (::GetFileInformationByHandle(first, &one) == 0 ||
      ::GetFileInformationByHandle(second, &other) == 0) {
    return false;
  }
  return one.dwVolumeSerialNumber == other.dwVolumeSerialNumber &&
         one.nFileIndexHigh == other.nFileIndexHigh && one.nFileIndexLow == other.nFileIndexLow;
}

}  // namespace trovelin
