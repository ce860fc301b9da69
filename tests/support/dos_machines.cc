/*
 * Gives the contract tests their outside hand on each Dos implementation: making files, folders,
 * links and devices, and reading bytes back. The simulated machine works under C:\T through calls
 * on its SimulatedDos, and the dry-run machine reads back through its own Dos layer. The POSIX
 * machine goes past its Dos object to the host's file system, so a test does not check the
 * implementation with itself.
 */
#include "tests/support/dos_machines.h"

#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <stdexcept>

namespace trovelin {

namespace {

// Tests write "/" for every machine; here "a/b" becomes "a\b", which Path turns into C:\T\a\b.
std::string DosNames(std::string_view name) {
  std::string path(name);
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

}  // namespace

// The folder has to exist before a test opens or creates names in it.
SimulatedMachine::SimulatedMachine() { dos_.MakeDirectory("C:\\T"); }

std::string SimulatedMachine::Path(std::string_view name) const {
  return "C:\\T\\" + DosNames(name);
}

void SimulatedMachine::Put(std::string_view name, std::string_view bytes) {
  dos_.PutFile(Path(name), bytes);
}

std::optional<std::string> SimulatedMachine::Bytes(std::string_view name) const {
  return dos_.FileBytes(Path(name));
}

void SimulatedMachine::MakeFolder(std::string_view name) { dos_.MakeDirectory(Path(name)); }

void SimulatedMachine::Link(std::string_view existing, std::string_view link) {
  dos_.LinkFile(Path(existing), Path(link));
}

void SimulatedMachine::MakeSymbolicLink(std::string_view name) {
  dos_.PutFile(Path(name), "linked");
  dos_.SetFileKind(Path(name), FileKind::kSymbolicLink);
}

// The device is registered first; the path then names it inside the test folder, as C:\T\LPT1.
std::string SimulatedMachine::DevicePath() {
  dos_.AddCharacterDevice("LPT1");
  return Path("LPT1");
}

std::optional<std::string> DryRunMachine::Bytes(std::string_view name) {
  const DosResult opened = dry_.Open(Path(name), DosAccess::kRead);
  if (opened.failed) return std::nullopt;
  std::string bytes;
  std::vector<std::uint8_t> chunk(4096);
  // Reads until a call gives 0 bytes, since one call returns at most a chunk: 5000 bytes would
  // come as 4096, 904 and 0. A failed read also ends the loop, and the bytes so far are returned.
  for (;;) {
    const DosResult read = dry_.Read(opened.value, chunk);
    if (read.failed || read.value == 0) break;
    bytes.append(chunk.begin(), chunk.begin() + read.value);
  }
  // Closed here so that reading a file back leaves no handle open to influence the test.
  dry_.Close(opened.value);
  return bytes;
}

void SimulatedMachine::HoldFolderElsewhere() { dos_.SetFolderHeldByAnother("C:\\T", true); }

#ifndef _WIN32

PosixHostMachine::PosixHostMachine() = default;

PosixHostMachine::~PosixHostMachine() {
  // Closing the descriptor gives up the lock; -1 means the folder was never held. This body runs
  // before folder_ is destroyed.
  if (held_folder_ >= 0) ::close(held_folder_);
}

std::string PosixHostMachine::Path(std::string_view name) const {
  return folder_.PathOf(name).string();
}

void PosixHostMachine::Put(std::string_view name, std::string_view bytes) {
  folder_.Put(name, bytes);
}

std::optional<std::string> PosixHostMachine::Bytes(std::string_view name) const {
  // Keeps a missing file (no value) apart from an empty one (an empty string).
  if (!folder_.Has(name)) return std::nullopt;
  return folder_.Bytes(name);
}

void PosixHostMachine::MakeFolder(std::string_view name) {
  std::filesystem::create_directories(folder_.PathOf(name));
}

void PosixHostMachine::Link(std::string_view existing, std::string_view link) {
  std::filesystem::create_hard_link(folder_.PathOf(existing), folder_.PathOf(link));
}

void PosixHostMachine::MakeSymbolicLink(std::string_view name) {
  const std::string target = std::string(name) + ".target";
  // The target is made first so that the link has a file to lead to: "a" points to "a.target",
  // which holds "linked".
  folder_.Put(target, "linked");
  std::filesystem::create_symlink(target, folder_.PathOf(name));
}

std::string PosixHostMachine::DevicePath() { return "/dev/null"; }

void PosixHostMachine::HoldFolderElsewhere() {
  // A lock taken through another open of the folder is another holder, as
  // another process would be.
  held_folder_ = ::open(folder_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // LOCK_NB makes a lock held elsewhere fail at once instead of hanging the test. The throw stops
  // a test that would otherwise run without the holder it relies on.
  if (held_folder_ < 0 || ::flock(held_folder_, LOCK_EX | LOCK_NB) != 0) {
    throw std::runtime_error("cannot lock the test folder");
  }
}

#endif  // _WIN32

}  // namespace trovelin
