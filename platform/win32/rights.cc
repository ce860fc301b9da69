// Win32Dos: the access rights of the files that a run makes, and the
// accounts that own files, numbered for FileFacts and named for the user.
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/dos.h"
#include "platform/win32/paths.h"
#include "platform/win32/text.h"

namespace trovelin {

DosResult Win32Dos::CreateNewLike(std::string_view path, std::string_view) {
  // A new file gets the access control list that its folder hands down, as
  // every file made there does; the run reads and writes it through handles
  // of its own.
  return CreateNew(path);
}

DosResult Win32Dos::NarrowAccessRights(DosHandle handle, std::string_view) {
  // Windows rights are an access control list, which has no bits to take
  // away one by one: an existing file keeps its list.
  if (HandleOf(handle) == nullptr) return Fail(win32_error::kInvalidHandle, Win32Call::kOther);
  return DosResult::Ok(0);
}

std::uint32_t Win32Dos::CopySecurity(const std::wstring& model, NativeHandle native) const {
  DWORD needed = 0;
  ::GetFileSecurityW(model.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
  if (needed == 0) {
    const DWORD error = ::GetLastError();
    const bool none = error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION ||
                      error == ERROR_INSUFFICIENT_BUFFER || error == NO_ERROR;
    return none ? 0 : error;
  }
  std::vector<std::uint8_t> descriptor(needed);
  if (::GetFileSecurityW(model.c_str(), DACL_SECURITY_INFORMATION, descriptor.data(), needed,
                         &needed) == 0) {
    return ::GetLastError();
  }
  std::uint32_t error = Injected("SetFileSecurityW");
  if (error == 0 &&
      ::SetKernelObjectSecurity(native, DACL_SECURITY_INFORMATION, descriptor.data()) == 0) {
    error = ::GetLastError();
  }
  if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) return 0;
  return error;
}

DosResult Win32Dos::CopyAccessRights(std::string_view model, DosHandle handle) {
  NativeHandle native = HandleOf(handle);
  if (native == nullptr) return Fail(win32_error::kInvalidHandle, Win32Call::kOther);
  const std::wstring model_path = NativePath(model);
  if (model_path.empty()) return Fail(win32_error::kPathNotFound, Win32Call::kOther);

  // The access control list. A file system without one (FAT) has nothing
  // to copy.
  if (const std::uint32_t error = CopySecurity(model_path, native)) {
    return Fail(error, Win32Call::kCommit);
  }

  // The hidden and system attributes.
  const DWORD attributes = AttributesOf(model_path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return Fail(::GetLastError(), Win32Call::kCommit);
  FILE_BASIC_INFO basic{};
  if (::GetFileInformationByHandleEx(native, FileBasicInfo, &basic, sizeof basic) == 0) {
    return Fail(::GetLastError(), Win32Call::kCommit);
  }
  // Exactly the model's: Wine marks a file whose name begins with "." as
  // hidden, and the replacement's name does.
  if ((basic.FileAttributes & kKeptAttributes) != (attributes & kKeptAttributes)) {
    basic.FileAttributes =
        (basic.FileAttributes & ~kKeptAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL)) |
        (attributes & kKeptAttributes);
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    std::uint32_t error = Injected("SetFileInformationByHandle");
    if (error == 0 &&
        ::SetFileInformationByHandle(native, FileBasicInfo, &basic, sizeof basic) == 0) {
      error = ::GetLastError();
    }
    if (error != 0) return Fail(error, Win32Call::kCommit);
  }
  return DosResult::Ok(0);
}

std::uint32_t Win32Dos::OwnerNumberOf(NativeHandle native, bool* administrator) {
  if (administrator != nullptr) *administrator = false;
  // The owner is a security identifier, which has no number of its own:
  // its account name is kept, and its place in that list is the number.
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(native, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                        nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return kUnknownOwner;
  }
  const std::uint32_t number = owner == nullptr ? kUnknownOwner : NumberOfAccount(owner);
  if (administrator != nullptr && owner != nullptr) {
    *administrator = ::IsWellKnownSid(owner, WinBuiltinAdministratorsSid) != 0 ||
                     ::IsWellKnownSid(owner, WinLocalSystemSid) != 0;
  }
  ::LocalFree(descriptor);
  return number;
}

std::uint32_t Win32Dos::NumberOfAccount(void* sid) {
  wchar_t name[256];
  wchar_t domain[256];
  DWORD name_size = 256;
  DWORD domain_size = 256;
  SID_NAME_USE use;
  if (::LookupAccountSidW(nullptr, static_cast<PSID>(sid), name, &name_size, domain, &domain_size,
                          &use) == 0) {
    return kUnknownOwner;
  }
  std::string account = Utf8FromWide(std::wstring_view(name, name_size));
  if (domain_size > 0)
    account = Utf8FromWide(std::wstring_view(domain, domain_size)) + "\\" + account;
  for (std::size_t i = 0; i < owner_names_.size(); ++i) {
    if (owner_names_[i] == account) return static_cast<std::uint32_t>(i);
  }
  owner_names_.push_back(std::move(account));
  return static_cast<std::uint32_t>(owner_names_.size() - 1);
}

std::uint32_t Win32Dos::RunningUser() {
  // The account of the process's token, numbered as the owners of files.
  HANDLE token = nullptr;
  if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token) == 0) return kUnknownOwner;
  DWORD needed = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
  std::vector<std::uint8_t> user(needed);
  const bool known =
      needed != 0 && ::GetTokenInformation(token, TokenUser, user.data(), needed, &needed) != 0;
  ::CloseHandle(token);
  if (!known) return kUnknownOwner;
  return NumberOfAccount(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid);
}

std::string Win32Dos::UserName(std::uint32_t user) {
  if (user < owner_names_.size()) return owner_names_[user];
  return "another user";
}

}  // namespace trovelin
