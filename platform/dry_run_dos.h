// DryRunDos: the DOS services of another Dos with every change kept in
// memory, so that a whole run can go through without changing a file.
//
// Reads go to the wrapped Dos: a file that the run only reads is opened,
// looked at and read there, and answers exactly as it would in a run. What
// would change a file stays in this object:
//  - a file that the run creates (Create, CreateNew, CreatePrivate,
//    CreateNewLike) is made in memory, empty, with facts of its own
//    (a regular file of the run's user, one name, an identity that no file
//    of the wrapped Dos has); on the wrapped Dos an existing name answers
//    80 to CreateNew as it would;
//  - a file of the wrapped Dos opened for writing is opened there with the
//    access asked for (so that a refusal is the real one) and stays open,
//    untouched, to the end of the check; the run then works on a copy that
//    keeps the facts of the real file and reads its bytes through a handle
//    of the wrapped Dos on that very file (the open itself where it may
//    read, else a second open for reading, in the same way as to links,
//    that must be the same file), never by its name again. The bytes come
//    into memory only as far as a write needs them (none for the cut at
//    the start that output makes), so that no file is read whole into
//    memory; a device opened for writing stays open there for what it
//    tells of itself (GetDeviceInformation, SetDeviceInformation), and what
//    is written to it goes nowhere;
//  - Replace, Link and Delete move, add and remove names in memory; the
//    wrapped Dos's names that they take away answer as missing from then on;
//    a file of the wrapped Dos that Replace or Link names anew is read, if
//    at all, through an open of it that follows no link and finds a
//    regular file;
//  - Commit, CommitDirectory, CopyAccessRights (of a model that exists) and
//    NarrowAccessRights (of a file of the run's user, or as user 0) succeed
//    on files in memory; Write never meets a full disk.
// The folder locks, the console, the diagnostics, the environment and the
// process calls go to the wrapped Dos, except that DiagnosticOutput is kept
// in `diagnostics()` instead of written. Terminate goes to the wrapped Dos.
// GuardTemporaryFile guards nothing there (the file is in memory; a real
// file of that name is another run's): a request to end the process ends it
// as before any file is guarded.
//
// What no reading can tell is not foreseen: a folder in which no file may be
// made, a full disk, a failing write, a file changed between this run and
// the next.
//
// Handles of files in memory count down from 0xFFFF; a handle of the wrapped
// Dos that meets one of them is closed again and the open refused with 4.
#ifndef TROVELIN_PLATFORM_DRY_RUN_DOS_H_
#define TROVELIN_PLATFORM_DRY_RUN_DOS_H_

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/dos.h"

namespace trovelin {

class DryRunDos final : public Dos {
 public:
  // `real` must outlive this object.
  explicit DryRunDos(Dos& real) : real_(real) {}
  // Closes the handles of the wrapped Dos held for the copies.
  ~DryRunDos() override;

  // The diagnostic lines that the run would have written, in order.
  const std::string& diagnostics() const { return diagnostics_; }

  DosResult Open(std::string_view path, DosAccess access) override;
  DosResult OpenWithoutLinks(std::string_view path, DosAccess access) override;
  DosResult Create(std::string_view path) override;
  DosResult CreateNew(std::string_view path) override;
  DosResult CreatePrivate(std::string_view path) override;
  DosResult CreateNewLike(std::string_view path, std::string_view model) override;
  DosResult Close(DosHandle handle) override;
  DosResult Read(DosHandle handle, std::span<std::uint8_t> buffer) override;
  DosResult Write(DosHandle handle, std::span<const std::uint8_t> bytes) override;
  DosSeekResult MoveFilePointer(DosHandle handle, SeekOrigin origin, std::int32_t offset) override;
  DosResult GetDeviceInformation(DosHandle handle) override;
  DosResult SetDeviceInformation(DosHandle handle, std::uint16_t information) override;
  DosResult Commit(DosHandle handle) override;
  bool SameFile(DosHandle a, DosHandle b) override;
  std::optional<FileFacts> PathFacts(std::string_view path, bool follow_links) override;
  std::optional<FileFacts> HandleFacts(DosHandle handle) override;
  std::string UserName(std::uint32_t user) override { return real_.UserName(user); }
  std::uint32_t RunningUser() override { return real_.RunningUser(); }
  std::vector<LinkOnTheWay> LinksOnTheWay(std::string_view path) override;
  std::string FinalPath(std::string_view path) override;
  std::size_t MaxPathLength() override { return real_.MaxPathLength(); }
  DosResult CopyAccessRights(std::string_view model, DosHandle handle) override;
  DosResult NarrowAccessRights(DosHandle handle, std::string_view model) override;
  DosResult Replace(std::string_view from, std::string_view to) override;
  DosResult Link(std::string_view existing, std::string_view new_name) override;
  DosResult Delete(std::string_view path) override;
  DosResult CommitDirectory(std::string_view path) override;
  FolderLock LockFolder(std::string_view path) override { return real_.LockFolder(path); }
  void UnlockFolders() override { real_.UnlockFolders(); }
  DosVersion Version() override { return real_.Version(); }
  std::uint8_t CurrentDrive() override { return real_.CurrentDrive(); }
  std::optional<std::string> CurrentDirectory(std::uint8_t drive) override {
    return real_.CurrentDirectory(drive);
  }
  std::uint16_t ExtendedError() override;
  std::string FailureReason() override;
  void RestoreFailureReason(std::string reason) override;
  void DiskReset() override {}
  CriticalErrorHandler SetCriticalErrorHandler(CriticalErrorHandler handler) override {
    return real_.SetCriticalErrorHandler(std::move(handler));
  }
  void ConsoleOutput(std::uint8_t byte) override { real_.ConsoleOutput(byte); }
  void DiagnosticOutput(std::string_view text) override { diagnostics_ += text; }
  std::uint8_t FlushAndReadKey() override { return real_.FlushAndReadKey(); }
  bool BreakCheck() override { return real_.BreakCheck(); }
  void SetBreakCheck(bool on) override { real_.SetBreakCheck(on); }
  std::vector<std::string> Environment() override { return real_.Environment(); }
  void GuardTemporaryFile(std::string_view) override {}
  std::vector<std::string> HeldSignals() override { return real_.HeldSignals(); }
  std::uint32_t GrantedDataBytes() override { return real_.GrantedDataBytes(); }
  [[noreturn]] void Terminate(std::uint8_t return_code) override;

 private:
  struct MemoryFile {
    std::vector<std::uint8_t> bytes;
    FileFacts facts;
    // A handle of the wrapped Dos, open for reading on the real file whose
    // bytes this file still has as they are there (facts.size of them);
    // `bytes` is empty until a write takes them into memory.
    std::optional<DosHandle> source;
  };
  struct MemoryHandle {
    std::shared_ptr<MemoryFile> file;
    std::uint32_t position = 0;
    DosAccess access = DosAccess::kReadWrite;
    std::optional<DosHandle> device;  // a device of the wrapped Dos, kept open
  };

  DosResult OpenAs(std::string_view path, DosAccess access, bool without_links);
  DosResult MakeFile(std::string_view path, bool must_be_new);
  DosResult NewHandle(std::shared_ptr<MemoryFile> file, DosAccess access = DosAccess::kReadWrite,
                      std::optional<DosHandle> device = std::nullopt);
  // Refused 3 when the folder that would hold `path` is missing.
  bool FolderMissing(std::string_view path);
  // A handle of the wrapped Dos for reading the file that `opened` (a
  // handle of the wrapped Dos, `access`) is open on: `opened` itself where
  // it may read, else an open of `path` for reading (links as
  // `without_links` says) that is the same file; nothing when there is
  // none. Every handle that this gives or `opened` is held to the end.
  std::optional<DosHandle> SourceOf(std::string_view path, DosHandle opened, DosAccess access,
                                    bool without_links);
  // A copy of the real file `path` that Replace or Link names anew:
  // nothing when it cannot be opened without links as a regular file.
  std::shared_ptr<MemoryFile> CopyOfReal(std::string_view path, const FileFacts& facts);
  // The length of `file` and, for a write at `position`, its bytes taken
  // into memory: all of them, or only the first `keep` when the write cuts
  // the file there.
  static std::uint64_t LengthOf(const MemoryFile& file);
  // The facts of `file`, with its length as it stands.
  static FileFacts FactsOf(const MemoryFile& file);
  bool TakeBytes(MemoryFile& file, std::uint64_t keep);
  DosResult Refuse(std::uint16_t code, std::string reason);
  MemoryHandle* Find(DosHandle handle);
  // True when `path` names a file: in memory, or on the wrapped Dos and not
  // taken away here.
  bool Exists(std::string_view path);
  // A wrapped call that failed speaks for the extended error again.
  DosResult Passed(DosResult result);

  Dos& real_;
  std::map<std::string, std::shared_ptr<MemoryFile>, std::less<>> files_;
  std::set<std::string, std::less<>> removed_;  // names of the wrapped Dos taken away
  std::map<DosHandle, MemoryHandle> handles_;
  std::uint64_t next_serial_ = 1;
  std::optional<std::uint16_t> extended_error_;  // of the last refusal made here
  std::string failure_reason_;
  std::string diagnostics_;
  std::vector<DosHandle> held_;  // handles of the wrapped Dos, closed at the end
};

}  // namespace trovelin

#endif  // TROVELIN_PLATFORM_DRY_RUN_DOS_H_
