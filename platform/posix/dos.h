// PosixDos: the DOS services on a POSIX host.
//
// Drives and directories: the host has one drive, C, whose current directory
// is the host's current directory; the resolved path of a file in it is
// "C:\" + that directory + "\" + the file's own name, and such a file is
// opened by its own name in the current directory. Any other path on C is
// the host path with "\" read as "/"; a path that begins with "/" is a host
// path as it stands (FinalPath gives such paths).
//
// Opening never cuts a file; a write of 0 bytes cuts a regular file at the
// current position. DOS handles are the host's file descriptors.
//
// A regular file (other than a standard handle, whose position other
// processes share) keeps its position and length in the host, and is read
// from the system in chunks of 16 KiB that serve the DOS reads
// (platform/posix/open_files.h); positions, writes and failures are those of
// a host call per DOS call. The status found at the open answers the later
// questions about the handle, and the current directory is asked of the host
// once: a run changes neither.
//
// Two DOS calls in a row may be answered by one host call, where nothing
// else happens in between and so the answer is what the second call would
// have found at the moment of the first: an open of a name that the look
// just before found missing fails as that look found it, and a file that a
// create has just made and the next call closes, untouched, stays open for
// an open of its name right after (the create, close and open again of a new
// output file), which takes the descriptor over, with the open's access;
// any other call closes it first (platform/posix/joined_calls.h).
//
// Host failures become DOS answers in one place, the table of
// platform/posix/failures.h: a refusal code and an extended error, a short
// write for a full disk, or a device failure that goes through the installed
// critical-error handler.
//
// PosixDos joins the calls and hands each to PosixHost
// (platform/posix/host.h), which does its work.
#ifndef TROVELIN_PLATFORM_POSIX_DOS_H_
#define TROVELIN_PLATFORM_POSIX_DOS_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos.h"
#include "platform/posix/host.h"
#include "platform/posix/joined_calls.h"

namespace trovelin {

// The one place where the calls are joined: each call either settles what
// the call before left (Settled), or hands it to the one call that may take
// it up, or answers from what the host already knows and leaves it as it is
// (Known). A call of the system made anywhere else would find a descriptor
// parked for a later open; the test of the joined calls fails any call here
// that does not settle.
class PosixDos : public Dos {
 public:
  explicit PosixDos(HostFaultInjector injector = {}) : host_(std::move(injector), joined_) {}
  ~PosixDos() override = default;
  PosixDos(const PosixDos&) = delete;
  PosixDos& operator=(const PosixDos&) = delete;

  // The calls that may take up what the call before left.
  DosResult Open(std::string_view path, DosAccess access) override {
    return host_.Open(path, access, joined_.Take());
  }
  DosResult OpenWithoutLinks(std::string_view path, DosAccess access) override {
    return host_.OpenWithoutLinks(path, access, joined_.Take());
  }
  DosResult Close(DosHandle handle) override { return host_.Close(handle, joined_.Take()); }

  // The calls that ask the system or change something.
  DosResult Create(std::string_view path) override { return Settled().Create(path); }
  DosResult CreateNew(std::string_view path) override { return Settled().CreateNew(path); }
  DosResult CreatePrivate(std::string_view path) override { return Settled().CreatePrivate(path); }
  DosResult CreateNewLike(std::string_view path, std::string_view model) override {
    return Settled().CreateNewLike(path, model);
  }
  DosResult Read(DosHandle handle, std::span<std::uint8_t> buffer) override {
    return Settled().Read(handle, buffer);
  }
  DosResult Write(DosHandle handle, std::span<const std::uint8_t> bytes) override {
    return Settled().Write(handle, bytes);
  }
  DosSeekResult MoveFilePointer(DosHandle handle, SeekOrigin origin, std::int32_t offset) override {
    return Settled().MoveFilePointer(handle, origin, offset);
  }
  DosResult GetDeviceInformation(DosHandle handle) override {
    return Settled().GetDeviceInformation(handle);
  }
  DosResult SetDeviceInformation(DosHandle handle, std::uint16_t information) override {
    return Settled().SetDeviceInformation(handle, information);
  }
  DosResult Commit(DosHandle handle) override { return Settled().Commit(handle); }
  DosResult CopyAccessRights(std::string_view model, DosHandle handle) override {
    return Settled().CopyAccessRights(model, handle);
  }
  DosResult NarrowAccessRights(DosHandle handle, std::string_view model) override {
    return Settled().NarrowAccessRights(handle, model);
  }
  DosResult Replace(std::string_view from, std::string_view to) override {
    return Settled().Replace(from, to);
  }
  DosResult RenameNew(std::string_view from, std::string_view to) override {
    return Settled().RenameNew(from, to);
  }
  DosResult Link(std::string_view existing, std::string_view new_name) override {
    return Settled().Link(existing, new_name);
  }
  DosResult Delete(std::string_view path) override { return Settled().Delete(path); }
  DosResult CommitDirectory(std::string_view path) override {
    return Settled().CommitDirectory(path);
  }
  std::string FinalPath(std::string_view path) override { return Settled().FinalPath(path); }
  std::vector<LinkOnTheWay> LinksOnTheWay(std::string_view path) override {
    return Settled().LinksOnTheWay(path);
  }
  bool SameFile(DosHandle a, DosHandle b) override { return Settled().SameFile(a, b); }
  std::optional<FileFacts> PathFacts(std::string_view path, bool follow_links) override {
    return Settled().PathFacts(path, follow_links);
  }
  std::optional<FileFacts> HandleFacts(DosHandle handle) override {
    return Settled().HandleFacts(handle);
  }
  std::string UserName(std::uint32_t user) override { return Settled().UserName(user); }
  FolderLock LockFolder(std::string_view path) override { return Settled().LockFolder(path); }
  void UnlockFolders() override { Settled().UnlockFolders(); }
  // The system is asked for the current directory once; later asks are
  // answered from what it said.
  std::optional<std::string> CurrentDirectory(std::uint8_t drive) override {
    return (host_.KnowsCurrentDirectory() ? Known() : Settled()).CurrentDirectory(drive);
  }
  void ConsoleOutput(std::uint8_t byte) override { Settled().ConsoleOutput(byte); }
  void DiagnosticOutput(std::string_view text) override { Settled().DiagnosticOutput(text); }
  std::uint8_t FlushAndReadKey() override { return Settled().FlushAndReadKey(); }
  void SetBreakCheck(bool on) override { Settled().SetBreakCheck(on); }
  [[noreturn]] void Terminate(std::uint8_t return_code) override {
    Settled().Terminate(return_code);
  }

  // The calls answered from what the host knows, or that touch no file.
  DosVersion Version() override { return Known().Version(); }
  bool BreakCheck() override { return Known().BreakCheck(); }
  std::vector<std::string> Environment() override { return Known().Environment(); }
  std::uint32_t GrantedDataBytes() override { return Known().GrantedDataBytes(); }
  // The effective user number.
  std::uint32_t RunningUser() override { return Known().RunningUser(); }
  std::size_t MaxPathLength() override { return Known().MaxPathLength(); }
  std::uint8_t CurrentDrive() override { return Known().CurrentDrive(); }
  std::uint16_t ExtendedError() override { return Known().ExtendedError(); }
  // strerror's text for the errno of the last failed host call.
  std::string FailureReason() override { return Known().FailureReason(); }
  void RestoreFailureReason(std::string reason) override {
    Known().RestoreFailureReason(std::move(reason));
  }
  void DiskReset() override { Known().DiskReset(); }
  CriticalErrorHandler SetCriticalErrorHandler(CriticalErrorHandler handler) override {
    return Known().SetCriticalErrorHandler(std::move(handler));
  }
  // platform/posix/signals.h: SIGTERM and SIGHUP; the break keys held.
  void GuardTemporaryFile(const TemporaryGuard& guard) override {
    Known().GuardTemporaryFile(guard);
  }
  std::vector<std::string> HeldSignals() override { return Known().HeldSignals(); }

 private:
  PosixHost& Settled() {
    joined_.Settle();
    return host_;
  }
  PosixHost& Known() { return host_; }

  // Declared first: the host leaves what it leaves here, and the parked
  // descriptor is closed after the host has ended.
  JoinedCalls joined_;
  PosixHost host_;
};

}  // namespace trovelin

#endif  // TROVELIN_PLATFORM_POSIX_DOS_H_
