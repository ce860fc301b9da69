// SplitReadDos: a DOS with a single disk file that its reads hand over in
// pieces of chosen sizes, so that a reader can be shown that its result does
// not depend on how many bytes each read returns.
//
// The file is opened by any path, for reading only; a second open while it
// is open is refused with code 4, write access with code 5. Each Read returns
// the next size of the read sizes (taken in turn, from the first again after
// the last, and from the first again at each open), cut to the buffer's size
// and to the bytes left; 0 at the end of the file. MoveFilePointer moves the
// file position; a move before the start stops at the start. Every call that
// creates, writes or removes a file is refused with code 5. The rest answers as a plain DOS 3.30
// does: drive C, current directory the root, a disk file's device information naming drive C, 64
// KiB of data granted, an empty environment. It has one file and no links (SameFile is false: one
// handle at a time), knows no file facts, locks every folder and keeps no rights or failure
// reasons.
//
// Nothing here depends on a test framework, so that the fuzzers can use it.
#ifndef TROVELIN_TESTS_SUPPORT_SPLIT_READ_DOS_H_
#define TROVELIN_TESTS_SUPPORT_SPLIT_READ_DOS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"

namespace trovelin {

// The handle of the file while it is open: the first after the five
// standard handles.
inline constexpr DosHandle kSplitReadHandle = 5;

// The largest read size that means anything: the default channel buffer.
inline constexpr std::uint16_t kLargestReadSize = 512;

// One Read of the file: where it started and how many bytes it returned.
struct SplitRead {
  std::size_t offset = 0;
  std::uint16_t count = 0;
};

class SplitReadDos final : public Dos {
 public:
  // REQUIRES: every read size is at least 1. No sizes: every read fills the
  // buffer as far as the file allows.
  SplitReadDos(std::string content, std::vector<std::uint16_t> read_sizes);

  // Every Read made since construction, in order.
  const std::vector<SplitRead>& reads() const { return reads_; }
  bool is_open() const { return open_; }

  DosVersion Version() override { return {3, 30}; }
  DosResult Open(std::string_view path, DosAccess access) override;
  DosResult Create(std::string_view path) override;
  DosResult Close(DosHandle handle) override;
  DosResult Read(DosHandle handle, std::span<std::uint8_t> buffer) override;
  DosResult Write(DosHandle handle, std::span<const std::uint8_t> bytes) override;
  DosSeekResult MoveFilePointer(DosHandle handle, SeekOrigin origin, std::int32_t offset) override;
  DosResult GetDeviceInformation(DosHandle handle) override;
  DosResult SetDeviceInformation(DosHandle handle, std::uint16_t information) override;
  DosResult CreateNew(std::string_view path) override;
  DosResult CreatePrivate(std::string_view path) override { return CreateNew(path); }
  DosResult CreateNewLike(std::string_view path, std::string_view) override {
    return CreateNew(path);
  }
  DosResult OpenWithoutLinks(std::string_view path, DosAccess access) override {
    return Open(path, access);
  }
  bool SameFile(DosHandle, DosHandle) override { return false; }
  std::optional<FileFacts> PathFacts(std::string_view, bool) override { return std::nullopt; }
  std::optional<FileFacts> HandleFacts(DosHandle) override { return std::nullopt; }
  std::string UserName(std::uint32_t user) override { return "user " + std::to_string(user); }
  std::uint32_t RunningUser() override { return 0; }
  DosResult NarrowAccessRights(DosHandle, std::string_view) override { return DosResult::Ok(0); }
  FolderLock LockFolder(std::string_view) override { return {}; }
  void UnlockFolders() override {}
  std::size_t MaxPathLength() override { return 128; }
  std::string FailureReason() override { return {}; }
  void RestoreFailureReason(std::string) override {}
  DosResult Commit(DosHandle handle) override;
  DosResult CopyAccessRights(std::string_view model, DosHandle handle) override;
  DosResult Replace(std::string_view from, std::string_view to) override;
  DosResult RenameNew(std::string_view from, std::string_view to) override {
    return Replace(from, to);
  }
  DosResult Link(std::string_view, std::string_view) override {
    return DosResult::Refused(dos_error::kAccessDenied);
  }
  DosResult Delete(std::string_view path) override;
  DosResult CommitDirectory(std::string_view path) override;
  std::string FinalPath(std::string_view path) override { return std::string(path); }
  std::uint8_t CurrentDrive() override;
  std::optional<std::string> CurrentDirectory(std::uint8_t drive) override;
  std::uint16_t ExtendedError() override { return extended_error_; }
  void DiskReset() override {}
  CriticalErrorHandler SetCriticalErrorHandler(CriticalErrorHandler handler) override;
  void ConsoleOutput(std::uint8_t) override {}
  void DiagnosticOutput(std::string_view) override {}
  std::uint8_t FlushAndReadKey() override { return '\r'; }
  bool BreakCheck() override { return break_check_; }
  void SetBreakCheck(bool on) override { break_check_ = on; }
  std::vector<std::string> Environment() override { return {}; }
  void GuardTemporaryFile(const TemporaryGuard&) override {}
  std::vector<std::string> HeldSignals() override { return {}; }
  std::uint32_t GrantedDataBytes() override { return 65536; }
  [[noreturn]] void Terminate(std::uint8_t return_code) override;

 private:
  bool IsFile(DosHandle handle) const { return open_ && handle == kSplitReadHandle; }
  DosResult Refuse(std::uint16_t code);

  std::string content_;
  std::vector<std::uint16_t> read_sizes_;
  std::size_t next_size_ = 0;
  std::size_t position_ = 0;
  bool open_ = false;
  bool break_check_ = true;
  std::uint16_t extended_error_ = 0;
  CriticalErrorHandler critical_error_handler_;
  std::vector<SplitRead> reads_;
};

}  // namespace trovelin

#endif  // TROVELIN_TESTS_SUPPORT_SPLIT_READ_DOS_H_
