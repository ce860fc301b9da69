// The machines that the contract of the Dos interface is held against
// (tests/support/dos_contract.h): each wraps one implementation of Dos with
// what a test needs from outside the interface, in a folder of its own.
//
// A machine is a default-constructible class with:
//   static constexpr const char* kName;      // in test names
//   Dos& dos();                              // the implementation under test
//   std::string Path(std::string_view name); // the path that names `name` (a
//                                            // "/" in it goes down a folder)
//                                            // in the machine's test folder
//   void Put(std::string_view name, std::string_view bytes);  // makes a file
//   std::optional<std::string> Bytes(std::string_view name);  // its bytes
//   void MakeFolder(std::string_view name);
//   void Link(std::string_view existing, std::string_view link);  // a second name
//   void MakeSymbolicLink(std::string_view name);  // a link to a file
//   std::string DevicePath();                // a character device that takes writes
//   void HoldFolderElsewhere();              // another run holds the test folder
//   static constexpr std::uint16_t kWrongAccessCode;  // Read on a handle for
//                                            // writing only, Write on one for reading
//   static constexpr std::uint16_t kUnfoundNameCode;  // Delete and Replace of
//                                            // a name that is not there
//   static constexpr bool kMakesSymbolicLinks;  // MakeSymbolicLink gives a
//                                            // link the host follows
//   static constexpr bool kOpenFileNameGoesAtOnce;  // Delete and Replace of
//                                            // a name open on a handle take
//                                            // the name at once (POSIX); else
//                                            // Delete leaves it until the
//                                            // handle closes, and Replace is
//                                            // refused (Windows)
//   static constexpr std::uint8_t kAbsentDrive;  // a drive (1 for A) that is
//                                            // not there
#ifndef TROVELIN_TESTS_SUPPORT_DOS_MACHINES_H_
#define TROVELIN_TESTS_SUPPORT_DOS_MACHINES_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos.h"
#include "platform/dry_run_dos.h"
#ifdef _WIN32
#include "platform/win32/dos.h"
#else
#include "platform/posix/dos.h"
#endif
#include "tests/support/scoped_temp_dir.h"
#include "tests/support/simulated_dos.h"

namespace trovelin {

// The simulated DOS, with the test folder C:\T.
class SimulatedMachine {
 public:
  static constexpr const char* kName = "Simulated";
  static constexpr std::uint16_t kWrongAccessCode = dos_error::kAccessDenied;
  static constexpr std::uint16_t kUnfoundNameCode = dos_error::kFileNotFound;
  static constexpr bool kMakesSymbolicLinks = true;
  static constexpr bool kOpenFileNameGoesAtOnce = true;
  static constexpr std::uint8_t kAbsentDrive = 26;

  SimulatedMachine();
  Dos& dos() { return dos_; }
  SimulatedDos& simulated() { return dos_; }
  std::string Path(std::string_view name) const;
  void Put(std::string_view name, std::string_view bytes);
  std::optional<std::string> Bytes(std::string_view name) const;
  void MakeFolder(std::string_view name);
  void Link(std::string_view existing, std::string_view link);
  void MakeSymbolicLink(std::string_view name);
  std::string DevicePath();
  void HoldFolderElsewhere();

 private:
  SimulatedDos dos_;
};

// The simulated DOS seen through a DryRunDos: what a run under --check
// meets. The files are put on the simulated DOS; their bytes are read back
// through the DryRunDos, which must hold the contract as a whole (that
// nothing below changes, the tests of the check show).
class DryRunMachine {
 public:
  static constexpr const char* kName = "DryRun";
  static constexpr std::uint16_t kWrongAccessCode = dos_error::kAccessDenied;
  static constexpr std::uint16_t kUnfoundNameCode = dos_error::kFileNotFound;
  static constexpr bool kMakesSymbolicLinks = true;
  static constexpr bool kOpenFileNameGoesAtOnce = true;
  static constexpr std::uint8_t kAbsentDrive = 26;

  DryRunMachine() : dry_(below_.dos()) {}
  Dos& dos() { return dry_; }
  std::string Path(std::string_view name) const { return below_.Path(name); }
  void Put(std::string_view name, std::string_view bytes) { below_.Put(name, bytes); }
  std::optional<std::string> Bytes(std::string_view name);
  void MakeFolder(std::string_view name) { below_.MakeFolder(name); }
  void Link(std::string_view existing, std::string_view link) { below_.Link(existing, link); }
  void MakeSymbolicLink(std::string_view name) { below_.MakeSymbolicLink(name); }
  std::string DevicePath() { return below_.DevicePath(); }
  void HoldFolderElsewhere() { below_.HoldFolderElsewhere(); }

 private:
  SimulatedMachine below_;
  DryRunDos dry_;
};

#ifdef _WIN32

// The Win32 host, on a temporary folder of the host (win32_dos_machine.cc).
class Win32HostMachine {
 public:
  static constexpr const char* kName = "Win32Host";
  // ReadFile and WriteFile refuse a handle of the wrong access as DOS does.
  static constexpr std::uint16_t kWrongAccessCode = dos_error::kAccessDenied;
  static constexpr std::uint16_t kUnfoundNameCode = dos_error::kFileNotFound;
  // Wine 8 makes a symbolic link that it then neither shows as a link nor
  // follows, and Windows makes them only with a privilege.
  static constexpr bool kMakesSymbolicLinks = false;
  static constexpr bool kOpenFileNameGoesAtOnce = false;
  // Wine has drive Z (the root of the host), and C; Y is not there.
  static constexpr std::uint8_t kAbsentDrive = 25;

  Win32HostMachine() = default;
  ~Win32HostMachine();
  Win32HostMachine(const Win32HostMachine&) = delete;
  Win32HostMachine& operator=(const Win32HostMachine&) = delete;
  Dos& dos() { return dos_; }
  std::string Path(std::string_view name) const;
  void Put(std::string_view name, std::string_view bytes);
  std::optional<std::string> Bytes(std::string_view name) const;
  void MakeFolder(std::string_view name);
  void Link(std::string_view existing, std::string_view link);
  void MakeSymbolicLink(std::string_view name);
  static std::string DevicePath();
  void HoldFolderElsewhere();

 private:
  ScopedTempDir folder_;
  Win32Dos dos_;
  void* held_folder_ = nullptr;
};

#else

// The POSIX host, on a temporary folder of the host.
class PosixHostMachine {
 public:
  static constexpr const char* kName = "PosixHost";
  // The host cannot tell a handle of the wrong access from a closed one.
  static constexpr std::uint16_t kWrongAccessCode = dos_error::kInvalidHandle;
  // unlink and rename of a missing name: file not found, as DOS says it.
  static constexpr std::uint16_t kUnfoundNameCode = dos_error::kFileNotFound;
  static constexpr bool kMakesSymbolicLinks = true;
  static constexpr bool kOpenFileNameGoesAtOnce = true;
  static constexpr std::uint8_t kAbsentDrive = 26;

  PosixHostMachine();
  ~PosixHostMachine();
  PosixHostMachine(const PosixHostMachine&) = delete;
  PosixHostMachine& operator=(const PosixHostMachine&) = delete;
  Dos& dos() { return dos_; }
  std::string Path(std::string_view name) const;
  void Put(std::string_view name, std::string_view bytes);
  std::optional<std::string> Bytes(std::string_view name) const;
  void MakeFolder(std::string_view name);
  void Link(std::string_view existing, std::string_view link);
  void MakeSymbolicLink(std::string_view name);
  static std::string DevicePath();
  void HoldFolderElsewhere();

 private:
  ScopedTempDir folder_;
  PosixDos dos_;
  int held_folder_ = -1;
};

#endif  // _WIN32

}  // namespace trovelin

#endif  // TROVELIN_TESTS_SUPPORT_DOS_MACHINES_H_
