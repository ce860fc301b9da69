// Win32HostMachine (tests/support/dos_machines.h): the Win32 host on a
// temporary folder of the host.
#include <windows.h>

#include <filesystem>
#include <stdexcept>

#include "tests/support/dos_machines.h"

namespace trovelin {

Win32HostMachine::~Win32HostMachine() {
  // Null means no folder is held. The body runs before folder_ is destroyed, so the handle is
  // already closed by then.
  if (held_folder_ != nullptr) ::CloseHandle(held_folder_);
}

std::string Win32HostMachine::Path(std::string_view name) const {
  std::string path = folder_.PathOf(name).string();
  // A name such as "a/b" brings a forward slash into the path; every separator is made a
  // backslash.
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

void Win32HostMachine::Put(std::string_view name, std::string_view bytes) {
  folder_.Put(name, bytes);
}

std::optional<std::string> Win32HostMachine::Bytes(std::string_view name) const {
  // Keeps a missing file (nullopt) apart from one that is there but empty.
  if (!folder_.Has(name)) return std::nullopt;
  return folder_.Bytes(name);
}

void Win32HostMachine::MakeFolder(std::string_view name) {
  // Missing parents are made as well, and a folder that already exists is no error.
  std::filesystem::create_directories(folder_.PathOf(name));
}

void Win32HostMachine::Link(std::string_view existing, std::string_view link) {
  std::filesystem::create_hard_link(folder_.PathOf(existing), folder_.PathOf(link));
}

void Win32HostMachine::MakeSymbolicLink(std::string_view name) {
  // For "a", the file "a.target" is written first and "a" is linked to it. Windows can refuse the
  // link when the process lacks the privilege and developer mode is off, which ends in the throw
  // below.
  const std::string target = std::string(name) + ".target";
  folder_.Put(target, "linked");
  if (::CreateSymbolicLinkW(folder_.PathOf(name).wstring().c_str(),
                            folder_.PathOf(target).wstring().c_str(),
                            SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) == 0) {
    throw std::runtime_error("cannot make a symbolic link");
  }
}

std::string Win32HostMachine::DevicePath() { return "\\\\.\\NUL"; }

void Win32HostMachine::HoldFolderElsewhere() {
  // The lock as another run takes it: an open of its own, for adding files,
  // shared for reading and deleting only.
  held_folder_ =
      ::CreateFileW(folder_.path().wstring().c_str(), FILE_ADD_FILE | FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // CreateFileW reports failure with INVALID_HANDLE_VALUE, not null. The member goes back to null
  // so that the destructor does not try to close it.
  if (held_folder_ == INVALID_HANDLE_VALUE) {
    held_folder_ = nullptr;
    throw std::runtime_error("cannot hold the test folder");
  }
}

}  // namespace trovelin
