// Win32Dos: the DOS services on a Windows host, through the Win32 API's
// wide-character calls.
//
// Drives and directories: the current drive is the drive letter of the
// process's current directory, and its current directory is that directory
// (a current directory that is not on a drive letter, a network path such
// as \\server\share, is unknown to DOS: no drive has it). The resolved path
// of a file in it, "X:\" + that directory + "\" + the file's own name, is
// opened in the process's current directory; any other path is a full
// Windows path. Paths go between UTF-8 and UTF-16 only (never through the
// ANSI code page), and every path is given to Windows with the "\\?\"
// prefix, so that paths up to 32,767 characters work.
//
// Opening: input shares reading, writing and deleting with other programs
// (a list that a spreadsheet holds open stays readable); output and the
// replacement share reading only. A file with the read-only attribute is
// refused to writing (code 5) by its attribute, whoever runs the program;
// OpenWithoutLinks refuses a symbolic link (code 5) instead of going
// through it. File facts: the kind, the number of names, volume serial and
// file index, and the owner's account name (UserName).
// Opening never cuts a file; a write of 0 bytes cuts a disk file at the
// current position. DOS handles 0 to 2 are the standard handles; the files
// of the run get numbers from 5 on.
//
// The replacement (CopyAccessRights, Replace): the new file takes the old
// one's hidden and system attributes and its access control list, and is
// moved over it with MoveFileExW (replace existing, write through), so that
// the file is the old one or the complete new one; a read-only target is
// refused (code 5) before the move, and the attributes are set again after
// it. CommitDirectory flushes the folder where the system lets a folder be
// opened for writing, and is a successful no-op elsewhere.
//
// LockFolder: the folder opened with backup semantics and the access for
// adding files, sharing reading only, until UnlockFolders or the end of the
// process: a second run in the folder meets a sharing violation (code 5,
// extended 32), a program that lists the folder does not, and no program
// can rename, remove or replace the folder meanwhile. (Not DELETE access:
// every process holds its current folder open without sharing deletion, so
// such an open is always refused.) A folder that a path names, once opened,
// must be the folder of that path as the system finally names it: a
// junction or symbolic link put on the way since the path was worked out
// refuses the lock (kRefused). Replace into a folder this run holds
// checks, before and after the move, that the folder's path still names
// the folder held; else it is refused (code 5), FailureReason saying so.
//
// LinksOnTheWay: the symbolic links and junctions met on the way, each
// opened as itself (FILE_FLAG_OPEN_REPARSE_POINT) for its owner and its
// text; other reparse points (files kept in the cloud, deduplicated files)
// are files or folders, not links.
//
// Failures become DOS answers in one place (Win32FailureOf,
// platform/win32/failures.h); device failures go through the installed
// critical-error handler from inside the call. Windows is told never to ask
// the user about a critical error itself (SEM_FAILCRITICALERRORS).
//
// The console: standard output takes the report's bytes as they are (no CR
// is added before LF); a standard handle counts as the console only when
// the console answers for it (GetConsoleMode). The key wait discards the
// keys typed before it and ends at one key press, Ctrl-C included. With
// break checking off, Ctrl-C and Ctrl-Break do not end the process.
//
// The sources, one concern each: dos.cc (paths, drives, the failure
// state), files.cc (the file calls), rights.cc (access rights, the owners'
// accounts), folder_lock.cc (folder locks), links.cc (second names, the
// links on the way), console.cc (the console and the process), with the
// paths that they share in platform/win32/paths.h.
#ifndef TROVELIN_PLATFORM_WIN32_DOS_H_
#define TROVELIN_PLATFORM_WIN32_DOS_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "platform/win32/failures.h"

namespace trovelin {

// A test hook: asked before each Win32 call by its name ("CreateFileW",
// "ReadFile", "WriteFile", "SetEndOfFile", "SetFilePointerEx",
// "FlushFileBuffers", "CloseHandle", "SetFileSecurityW",
// "SetFileInformationByHandle", "MoveFileExW", "DeleteFileW",
// "GetCurrentDirectoryW"); a non-zero answer is taken as that call's error
// code, and the call is not made.
using Win32FaultInjector = std::function<std::uint32_t(std::string_view call)>;

// What a symbolic link or a junction names: its substitute name ("\\??\\"
// and a full path, or, for a relative link, a path from the link's folder).
struct Win32LinkText {
  std::wstring target;
  bool relative = false;
};

// The text of a link from the reparse data that FSCTL_GET_REPARSE_POINT
// gives for it; nothing for another kind of reparse point (files kept in
// the cloud, deduplicated files: files, not links) or data cut short.
std::optional<Win32LinkText> Win32LinkTextOf(std::span<const std::uint8_t> data);

// One name of a path as the link walk finds it: missing (the walk stops),
// a file or folder, or a link with its text and its owner's number.
struct Win32NameLook {
  bool exists = false;
  std::optional<Win32LinkText> link;
  std::uint32_t owner = 0;
  // For a link: the owner of the folder that holds it, and whether the
  // link's owner is the administrators' or the system's account.
  std::uint32_t folder_owner = 0;
  bool by_administrator = false;
};
using Win32LookAtName = std::function<Win32NameLook(const std::wstring& native)>;

// The walk of Win32Dos::LinksOnTheWay over the "\\?\"-prefixed path
// `native`, each name looked at by `look`: the links met, in order, named
// without the prefix. The folders of `native` are taken as they are; a
// link's text is walked in its place (".." taken by name, as Windows takes
// it), from the link's folder when relative, else from the root it names.
// At most 40 links.
std::vector<LinkOnTheWay> Win32WalkLinks(const std::wstring& native, const Win32LookAtName& look);

class Win32Dos : public Dos {
 public:
  explicit Win32Dos(Win32FaultInjector injector = {});
  ~Win32Dos() override;
  Win32Dos(const Win32Dos&) = delete;
  Win32Dos& operator=(const Win32Dos&) = delete;

  DosVersion Version() override;
  DosResult Open(std::string_view path, DosAccess access) override;
  DosResult Create(std::string_view path) override;
  DosResult Close(DosHandle handle) override;
  DosResult Read(DosHandle handle, std::span<std::uint8_t> buffer) override;
  DosResult Write(DosHandle handle, std::span<const std::uint8_t> bytes) override;
  DosSeekResult MoveFilePointer(DosHandle handle, SeekOrigin origin, std::int32_t offset) override;
  DosResult GetDeviceInformation(DosHandle handle) override;
  DosResult SetDeviceInformation(DosHandle handle, std::uint16_t information) override;
  DosResult CreateNew(std::string_view path) override;
  DosResult CreatePrivate(std::string_view path) override;
  DosResult Commit(DosHandle handle) override;
  DosResult CopyAccessRights(std::string_view model, DosHandle handle) override;
  DosResult Replace(std::string_view from, std::string_view to) override;
  DosResult Link(std::string_view existing, std::string_view new_name) override;
  DosResult Delete(std::string_view path) override;
  DosResult CommitDirectory(std::string_view path) override;
  std::string FinalPath(std::string_view path) override;
  bool SameFile(DosHandle a, DosHandle b) override;
  std::size_t MaxPathLength() override;
  std::uint8_t CurrentDrive() override;
  std::optional<std::string> CurrentDirectory(std::uint8_t drive) override;
  std::uint16_t ExtendedError() override;
  std::string FailureReason() override;
  void RestoreFailureReason(std::string reason) override;
  void DiskReset() override;
  CriticalErrorHandler SetCriticalErrorHandler(CriticalErrorHandler handler) override;
  void ConsoleOutput(std::uint8_t byte) override;
  void DiagnosticOutput(std::string_view text) override;
  std::uint8_t FlushAndReadKey() override;
  bool BreakCheck() override;
  void SetBreakCheck(bool on) override;
  std::vector<std::string> Environment() override;
  // Windows sends no SIGTERM or SIGHUP to a console program: nothing to
  // guard. The break keys held: "Ctrl-C" (for Ctrl-Break too).
  void GuardTemporaryFile(std::string_view path) override;
  std::vector<std::string> HeldSignals() override;
  std::uint32_t GrantedDataBytes() override;
  [[noreturn]] void Terminate(std::uint8_t return_code) override;

  std::optional<FileFacts> PathFacts(std::string_view path, bool follow_links) override;
  std::optional<FileFacts> HandleFacts(DosHandle handle) override;
  std::string UserName(std::uint32_t user) override;
  // The account of the process, numbered as FileFacts::owner numbers them.
  std::uint32_t RunningUser() override;
  DosResult OpenWithoutLinks(std::string_view path, DosAccess access) override;
  DosResult CreateNewLike(std::string_view path, std::string_view model) override;
  DosResult NarrowAccessRights(DosHandle handle, std::string_view model) override;
  // The lock of the folder that holds `path`, or of the current folder (see
  // above): kHeld when another run holds it (a sharing violation).
  FolderLock LockFolder(std::string_view path) override;
  void UnlockFolders() override;
  std::vector<LinkOnTheWay> LinksOnTheWay(std::string_view path) override;

 private:
  using NativeHandle = void*;

  // DOS keeps handles 0 to 4 for its standard devices; the run's files come
  // after them, up to the largest handle a DOS file table could hold.
  static constexpr std::size_t kFirstFileHandle = 5;
  static constexpr std::size_t kHandleLimit = 255;
  // The attributes that the replacement takes over from the file it
  // replaces: hidden and system.
  static const std::uint32_t kKeptAttributes;

  // The Windows path, "\\?\"-prefixed, of a resolved path; empty when it
  // cannot be one (not UTF-8, too long, not a full path).
  std::wstring NativePath(std::string_view path) const;
  NativeHandle HandleOf(DosHandle handle) const;
  DosResult Adopt(NativeHandle native);
  DosResult OpenNative(std::string_view path, std::uint32_t access, std::uint32_t share,
                       std::uint32_t disposition, Win32Call call, std::uint32_t flags = 0,
                       void* security = nullptr);  // SECURITY_ATTRIBUTES
  // Gives the file open on `native` the access control list of `model`: 0,
  // or the Win32 error that counts as a failure.
  std::uint32_t CopySecurity(const std::wstring& model, NativeHandle native) const;
  std::optional<FileFacts> FactsOf(NativeHandle native);
  // The number that UserName turns back into the owner's account name;
  // `administrator`, when given, tells whether that owner is the
  // administrators' or the system's account.
  std::uint32_t OwnerNumberOf(NativeHandle native, bool* administrator = nullptr);
  // The number of the account of the security identifier `sid` (a PSID).
  std::uint32_t NumberOfAccount(void* sid);
  static constexpr std::uint32_t kUnknownOwner = 0xFFFFFFFF;
  // The owner of a link on the way that could not be read.
  static constexpr std::uint32_t kUnreadLinkOwner = 0xFFFFFFFE;
  // The owner of a link's folder that could not be read: no link has it.
  static constexpr std::uint32_t kUnreadFolderOwner = 0xFFFFFFFD;
  // The DOS answer to the Win32 failure `error` of `call`, its reason kept
  // for FailureReason.
  DosResult Fail(std::uint32_t error, Win32Call call);
  // The system's text for `error`, in UTF-8.
  static std::string ReasonOf(std::uint32_t error);
  DosResult Refuse(std::uint16_t code, std::uint16_t extended);
  std::uint32_t Injected(std::string_view call) const { return injector_ ? injector_(call) : 0; }
  // Opens `folder` as the lock; `as_named`: the folder opened must be the
  // one that `folder` names without a link on the way (refused with 5
  // otherwise).
  DosResult LockFolderAt(const std::wstring& folder, bool as_named);
  // Whether `held` is open on the file or folder that `path` names.
  bool SameObject(NativeHandle held, const std::wstring& path) const;
  // True when the folder of `target` is one this run holds and its path no
  // longer names the folder held; FailureReason then says so.
  bool HeldFolderMoved(const std::wstring& target);

  Win32FaultInjector injector_;
  CriticalErrorHandler handler_;
  std::uint16_t extended_error_ = 0;
  std::string failure_reason_;
  // The handles of the run's files; index i is DOS handle i (0 to 4 are
  // never used here).
  std::vector<NativeHandle> handles_;
  // The current directory as CurrentDirectory reported it, in DOS form
  // ("X:\dir\") and as Windows gave it.
  std::string reported_prefix_;
  std::wstring native_directory_;
  // The folders this run holds, each with the path it was opened by.
  struct HeldFolder {
    std::wstring path;
    NativeHandle handle = nullptr;
  };
  std::vector<HeldFolder> folder_locks_;
  // The account names of the owners that FileFacts have named, by number.
  std::vector<std::string> owner_names_;
  bool break_check_ = true;
};

}  // namespace trovelin

#endif  // TROVELIN_PLATFORM_WIN32_DOS_H_
