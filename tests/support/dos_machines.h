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
#ifndef TROVELIN_TESTS_SUPPORT_DOS_MACHINES_H_
#define TROVELIN_TESTS_SUPPORT_DOS_MACHINES_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos.h"
#include "platform/host_dos.h"
#include "tests/support/scoped_temp_dir.h"
#include "tests/support/simulated_dos.h"

namespace trovelin {

// The simulated DOS, with the test folder C:\T.
class SimulatedMachine {
 public:
  static constexpr const char* kName = "Simulated";
  static constexpr std::uint16_t kWrongAccessCode = dos_error::kAccessDenied;
  static constexpr std::uint16_t kUnfoundNameCode = dos_error::kFileNotFound;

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

// The POSIX host, on a temporary folder of the host.
class PosixHostMachine {
 public:
  static constexpr const char* kName = "PosixHost";
  // The host cannot tell a handle of the wrong access from a closed one.
  static constexpr std::uint16_t kWrongAccessCode = dos_error::kInvalidHandle;
  // unlink and rename of a missing name: a general failure on the host.
  static constexpr std::uint16_t kUnfoundNameCode = dos_error::kGeneralFailure;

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
  HostDos dos_;
  int held_folder_ = -1;
};

}  // namespace trovelin

#endif  // TROVELIN_TESTS_SUPPORT_DOS_MACHINES_H_
