// ForwardingDos: a Dos that hands every call to another Dos, so that a
// wrapper (the dry run of --check, a test's double) overrides only the
// calls it changes and inherits the rest as they are. Adding a call to the
// interface adds one line here, and nothing to the wrappers that leave it.
#ifndef TROVELIN_PLATFORM_FORWARDING_DOS_H_
#define TROVELIN_PLATFORM_FORWARDING_DOS_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos.h"

namespace trovelin {

// Passes calls straight to the Dos it was given, with arguments and results unchanged. It holds
// nothing but a reference, so open handles, folder locks, the last error and the critical error
// handler stay with the wrapped object. Control runs one way: what the wrapped Dos does inside one
// of its own methods does not come back through a wrapper's overrides, so related calls have to be
// overridden together.
class ForwardingDos : public Dos {
 public:
  // `base` must outlive this object.
  explicit ForwardingDos(Dos& base) : base_(base) {}

  DosResult Open(std::string_view path, DosAccess access) override {
    return base_.Open(path, access);
  }
  // Independent of Open: a wrapper that changes how files are opened has to override both, or this
  // one still goes to the base.
  DosResult OpenWithoutLinks(std::string_view path, DosAccess access) override {
    return base_.OpenWithoutLinks(path, access);
  }
  DosResult Create(std::string_view path) override { return base_.Create(path); }
  DosResult CreateNew(std::string_view path) override { return base_.CreateNew(path); }
  DosResult CreatePrivate(std::string_view path) override { return base_.CreatePrivate(path); }
  // HostDos makes this file through its own CreateExclusive, not through CreateNew, so an override
  // of CreateNew does not catch it.
  DosResult CreateNewLike(std::string_view path, std::string_view model) override {
    return base_.CreateNewLike(path, model);
  }
  DosResult Close(DosHandle handle) override { return base_.Close(handle); }
  DosResult Read(DosHandle handle, std::span<std::uint8_t> buffer) override {
    return base_.Read(handle, buffer);
  }
  // Empty bytes must be passed on too: HostDos then cuts a regular file at its pointer, so a
  // 300-byte file with the pointer at 100 keeps 100 bytes. HostDos takes at most 65535 bytes a
  // call, so a caller with 70000 goes on from the returned count.
  DosResult Write(DosHandle handle, std::span<const std::uint8_t> bytes) override {
    return base_.Write(handle, bytes);
  }
  DosSeekResult MoveFilePointer(DosHandle handle, SeekOrigin origin, std::int32_t offset) override {
    return base_.MoveFilePointer(handle, origin, offset);
  }
  DosResult GetDeviceInformation(DosHandle handle) override {
    return base_.GetDeviceInformation(handle);
  }
  DosResult SetDeviceInformation(DosHandle handle, std::uint16_t information) override {
    return base_.SetDeviceInformation(handle, information);
  }
  DosResult Commit(DosHandle handle) override { return base_.Commit(handle); }
  bool SameFile(DosHandle a, DosHandle b) override { return base_.SameFile(a, b); }
  std::optional<FileFacts> PathFacts(std::string_view path, bool follow_links) override {
    return base_.PathFacts(path, follow_links);
  }
  std::optional<FileFacts> HandleFacts(DosHandle handle) override {
    return base_.HandleFacts(handle);
  }
  std::string UserName(std::uint32_t user) override { return base_.UserName(user); }
  std::uint32_t RunningUser() override { return base_.RunningUser(); }
  std::vector<LinkOnTheWay> LinksOnTheWay(std::string_view path) override {
    return base_.LinksOnTheWay(path);
  }
  std::string FinalPath(std::string_view path) override { return base_.FinalPath(path); }
  std::size_t MaxPathLength() override { return base_.MaxPathLength(); }
  DosResult CopyAccessRights(std::string_view model, DosHandle handle) override {
    return base_.CopyAccessRights(model, handle);
  }
  DosResult NarrowAccessRights(DosHandle handle, std::string_view model) override {
    return base_.NarrowAccessRights(handle, model);
  }
  DosResult Replace(std::string_view from, std::string_view to) override {
    return base_.Replace(from, to);
  }
  DosResult RenameNew(std::string_view from, std::string_view to) override {
    return base_.RenameNew(from, to);
  }
  DosResult Link(std::string_view existing, std::string_view new_name) override {
    return base_.Link(existing, new_name);
  }
  DosResult Delete(std::string_view path) override { return base_.Delete(path); }
  DosResult CommitDirectory(std::string_view path) override { return base_.CommitDirectory(path); }
  // HostDos keeps one lock per folder however often it is asked for, so a single UnlockFolders
  // releases the folder after repeated calls.
  FolderLock LockFolder(std::string_view path) override { return base_.LockFolder(path); }
  void UnlockFolders() override { base_.UnlockFolders(); }
  DosVersion Version() override { return base_.Version(); }
  std::uint8_t CurrentDrive() override { return base_.CurrentDrive(); }
  // Drives count from 1 here but from 0 in CurrentDrive: for C, HostDos returns 2 there and
  // accepts 3 here. HostDos also remembers the directory it reports and uses it to resolve later
  // paths, so an override that does not forward changes that as well.
  std::optional<std::string> CurrentDirectory(std::uint8_t drive) override {
    return base_.CurrentDirectory(drive);
  }
  // Tells of the base's last refusal. A wrapper that refuses a call itself must override this and
  // FailureReason, or the caller reads an older error.
  std::uint16_t ExtendedError() override { return base_.ExtendedError(); }
  std::string FailureReason() override { return base_.FailureReason(); }
  void RestoreFailureReason(std::string reason) override {
    base_.RestoreFailureReason(std::move(reason));
  }
  void DiskReset() override { base_.DiskReset(); }
  // The previous handler comes back so that the caller can reinstate it later.
  CriticalErrorHandler SetCriticalErrorHandler(CriticalErrorHandler handler) override {
    return base_.SetCriticalErrorHandler(std::move(handler));
  }
  void ConsoleOutput(std::uint8_t byte) override { base_.ConsoleOutput(byte); }
  void DiagnosticOutput(std::string_view text) override { base_.DiagnosticOutput(text); }
  std::uint8_t FlushAndReadKey() override { return base_.FlushAndReadKey(); }
  bool BreakCheck() override { return base_.BreakCheck(); }
  void SetBreakCheck(bool on) override { base_.SetBreakCheck(on); }
  std::vector<std::string> Environment() override { return base_.Environment(); }
  void GuardTemporaryFile(const TemporaryGuard& guard) override { base_.GuardTemporaryFile(guard); }
  std::vector<std::string> HeldSignals() override { return base_.HeldSignals(); }
  std::uint32_t GrantedDataBytes() override { return base_.GrantedDataBytes(); }
  void LookingAhead(bool on) override { base_.LookingAhead(on); }
  // Returning from a [[noreturn]] function is undefined behaviour, so the abort keeps the promise
  // whatever the base does.
  [[noreturn]] void Terminate(std::uint8_t return_code) override {
    base_.Terminate(return_code);
    std::abort();  // Terminate does not come back
  }

 protected:
  // Lets an override do its own part and then reach the wrapped Dos without calling itself again.
  Dos& base() { return base_; }

 private:
  Dos& base_;
};

}  // namespace trovelin

#endif  // TROVELIN_PLATFORM_FORWARDING_DOS_H_
