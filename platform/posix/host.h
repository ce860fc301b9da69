// PosixHost: the work behind PosixDos's calls (platform/posix/dos.h), one
// member a DOS call, without the joining of calls: PosixDos settles what the
// call before left (JoinedCalls) before it hands a call to the host, or hands
// it to the one call that may take it up, so no call here begins with it. A
// call here leaves something for the next through `joined` alone.
//
// The sources, one concern each: dos.cc (paths, drives, the failure
// state), files.cc (the file calls), rights.cc (access rights, the owners'
// accounts), folder_lock.cc (folder locks), links.cc (second names, the
// links on the way), console.cc (the console, the break keys and the
// process's end), with the paths that they share in platform/posix/paths.h;
// the process's start is platform/posix/process.h, the termination signals
// platform/posix/signals.h.
#ifndef TROVELIN_PLATFORM_POSIX_HOST_H_
#define TROVELIN_PLATFORM_POSIX_HOST_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "platform/posix/failures.h"
#include "platform/posix/joined_calls.h"
#include "platform/posix/open_files.h"

namespace trovelin {

// A test hook: asked before each host call by its name ("open", "read",
// "write", "ftruncate", "lseek", "fstat", "close", "fsync", "fchmod",
// "fchown", "setxattr", "flock", "rename", "unlink", "getcwd", "stat",
// "lstat"); a
// non-zero answer is taken as that call's errno, and the call is not made.
// It is asked for each DOS call as if the host call were made each time: on
// every DOS read, on every question that the kept status answers, and on
// every CurrentDirectory.
using HostFaultInjector = std::function<int(std::string_view call)>;

class PosixHost {
 public:
  // `joined` is PosixDos's, which outlives the host.
  PosixHost(HostFaultInjector injector, JoinedCalls& joined);
  ~PosixHost();
  PosixHost(const PosixHost&) = delete;
  PosixHost& operator=(const PosixHost&) = delete;

  // The calls of the Dos interface, as platform/dos.h and
  // platform/posix/dos.h describe them. Open, OpenWithoutLinks and Close
  // are handed what the call before left (`recent`), which they take up or
  // end; the others find it settled.

  DosVersion Version();
  DosResult Open(std::string_view path, DosAccess access, const RecentCall& recent);
  DosResult Create(std::string_view path);
  DosResult Close(DosHandle handle, RecentCall recent);
  DosResult Read(DosHandle handle, std::span<std::uint8_t> buffer);
  DosResult Write(DosHandle handle, std::span<const std::uint8_t> bytes);
  DosSeekResult MoveFilePointer(DosHandle handle, SeekOrigin origin, std::int32_t offset);
  DosResult GetDeviceInformation(DosHandle handle);
  DosResult SetDeviceInformation(DosHandle handle, std::uint16_t information);
  DosResult CreateNew(std::string_view path);
  DosResult CreatePrivate(std::string_view path);
  DosResult Commit(DosHandle handle);
  DosResult CopyAccessRights(std::string_view model, DosHandle handle);
  DosResult Replace(std::string_view from, std::string_view to);
  DosResult Link(std::string_view existing, std::string_view new_name);
  DosResult Delete(std::string_view path);
  DosResult CommitDirectory(std::string_view path);
  std::string FinalPath(std::string_view path);
  std::vector<LinkOnTheWay> LinksOnTheWay(std::string_view path);
  bool SameFile(DosHandle a, DosHandle b);
  std::optional<FileFacts> PathFacts(std::string_view path, bool follow_links);
  std::optional<FileFacts> HandleFacts(DosHandle handle);
  std::string UserName(std::uint32_t user);
  // The effective user number.
  std::uint32_t RunningUser();
  DosResult OpenWithoutLinks(std::string_view path, DosAccess access, const RecentCall& recent);
  DosResult CreateNewLike(std::string_view path, std::string_view model);
  DosResult NarrowAccessRights(DosHandle handle, std::string_view model);
  FolderLock LockFolder(std::string_view path);
  void UnlockFolders();
  std::size_t MaxPathLength();
  std::uint8_t CurrentDrive();
  std::optional<std::string> CurrentDirectory(std::uint8_t drive);
  // Whether CurrentDirectory answers from what the system said before,
  // without asking it.
  bool KnowsCurrentDirectory() const { return has_reported_directory_; }
  std::uint16_t ExtendedError();
  // strerror's text for the errno of the last failed host call.
  std::string FailureReason();
  void RestoreFailureReason(std::string reason);
  void DiskReset();
  CriticalErrorHandler SetCriticalErrorHandler(CriticalErrorHandler handler);
  void ConsoleOutput(std::uint8_t byte);
  void DiagnosticOutput(std::string_view text);
  std::uint8_t FlushAndReadKey();
  bool BreakCheck();
  void SetBreakCheck(bool on);
  std::vector<std::string> Environment();
  // platform/posix/signals.h: SIGTERM and SIGHUP; the break keys held.
  void GuardTemporaryFile(std::string_view path);
  std::vector<std::string> HeldSignals();
  std::uint32_t GrantedDataBytes();
  [[noreturn]] void Terminate(std::uint8_t return_code);

 private:
  // The host path of a resolved path.
  std::string HostPath(std::string_view path) const;
  // Turns the failure `error` (an errno value) of `call` into its DOS answer:
  // the refusal it returns, or a device failure handed to the handler first.
  DosResult Fail(int error, HostCall call, std::string_view host_path = {});
  DosResult Refuse(std::uint16_t code, std::uint16_t extended);
  DosResult DeviceFailure(std::uint8_t device_code);
  DosResult OpenHost(const std::string& host_path, int flags, HostCall call);
  DosResult OpenAccess(std::string_view path, DosAccess access, int extra_flags,
                       const RecentCall& recent);
  // Closes `fd`, which no DOS handle can name (above 65535), and refuses it
  // as too many open files.
  DosResult RefuseBeyondHandles(int fd);
  // A file that no one may write, opened for writing: closes `fd` and
  // refuses with access denied (5), the reason saying how to make it
  // writable. SayWhenReadOnly gives a refused open of such a file that
  // reason.
  DosResult RefuseReadOnly(int fd);
  void SayWhenReadOnly(const std::string& host_path, int flags);
  // Holds a descriptor of its own on the regular file open on `fd` (with
  // `status`) to the end of the run, once for each file: a file that the
  // run has opened or made keeps its identity (device and inode) as long as
  // the run may look for it again, so that a file made after it was
  // removed cannot pass for it.
  void HoldFile(int fd, const struct stat& status);
  void ReleaseHeldFiles();
  // Keeps what the open of `host_path` on `fd` found (`status`, null when
  // it could not be asked): the first open's status, the handle's, and the
  // place of a regular file's handle.
  void KeepOpened(int fd, const std::string& host_path, const struct stat* status);
  // The zero-byte write: cuts a regular file at its position.
  DosResult CutAtPosition(DosHandle handle);
  // Copies the extended attributes (the ACL among them) of `model` to the
  // file open on `handle`: 0, or the errno of the one that failed, whose
  // name is then left in `failed_name`.
  int CopyExtendedAttributes(const std::string& model, int handle, std::string& failed_name,
                             bool& copied_any);
  // Takes the ACL of the file open on `handle` away when the file `model`
  // has none: 0, or the errno of the failure.
  int DropAclUnlessIn(const std::string& model, int handle);
  // Takes away the ACL that a new file open on `fd` was handed down by its
  // folder's default ACL: 0, or the errno of the failure.
  static int DropInheritedAcl(int fd);
  // The status of the file `host_path` as the rights calls take it for a
  // model: as the run first opened it by that path (the file whose bytes it
  // read), or, for a path it has not opened, as the system gives it now (in
  // `looked_up`). Null, errno set, when there is none.
  const struct stat* ModelStatus(const std::string& host_path, struct stat& looked_up);
  // The names of the extended attributes of the file `host_path`, as
  // listxattr gives them (asked once for a file the run has opened): 0 with
  // `names` set, or the errno of the failure.
  int AttributeNamesOf(const std::string& host_path, const std::string*& names);
  // The first open by `host_path` since the run last changed what it names.
  void RememberFirstOpen(const std::string& host_path, const struct stat& status);
  void ForgetFirstOpen(const std::string& host_path);
  // Fail, with the reason naming the right `what` that could not be given.
  DosResult FailToGive(int error, HostCall call, std::string_view what);
  DosResult CreateExclusive(std::string_view path, mode_t mode);
  // Serves a read of a regular file from what was read ahead, filling it
  // from the system as it runs out.
  DosResult ReadAheadInto(DosHandle handle, FilePlace& place, std::span<std::uint8_t> buffer);
  // Reads the chunk of `fd` at its DOS position into `ahead`: 0, or the
  // errno of a failure.
  int Fill(int fd, FilePlace& place, ReadAhead& ahead);
  // Fills `ahead` with the zeros of the hole of a sparse file that the DOS
  // position of `fd` lies in, without reading: false where it lies in data
  // (or the system cannot tell).
  static bool FillFromHole(int fd, FilePlace& place, ReadAhead& ahead);
  // Moves the system's position of `fd` to its DOS position: 0, or the
  // errno of the failed move.
  static int MoveSystemPosition(int fd, FilePlace& place);
  // The status of the open `fd`: kept from its open, or asked for and kept.
  // 0, or the errno of the failed fstat.
  int StatusOf(int fd, struct stat& status);
  // Closes the descriptors that hold the folder locks (also at destruction,
  // where no override may be called).
  void ReleaseFolderLocks();
  // Where a file call on `host_path` is made: in a folder that this run
  // holds locked, relative to the descriptor that holds the lock (the
  // folder opened once, whatever its path names since), by the file's own
  // name; anywhere else, by the path from the current directory.
  struct Within {
    int folder = -1;  // the lock's descriptor, or AT_FDCWD
    std::string name;
  };
  Within WithinFolder(const std::string& host_path) const;
  // The descriptor that holds the lock of the folder of host path `folder`
  // (as LockFolder names it), or -1 when this run holds none by that path.
  int HeldLockOn(const std::string& folder) const;
  // Whether this run holds the lock of the folder whose status is `folder`,
  // by whatever path it locked it.
  bool HoldsLockOn(const struct stat& folder);
  // Unblocks the break signals once break checking is on again.
  void SettleBreakSignals();

  // The open of `host_path` that takes over the parked descriptor of
  // `parked`, for writing or for reading and writing (it was made for
  // both): a handle for writing alone refuses reads as the system would.
  // Nothing when the descriptor cannot serve: it is closed, and the caller
  // opens the file.
  std::optional<DosResult> OpenParked(const RecentCall& parked, const std::string& host_path,
                                      DosAccess access, HostCall call);

  int Injected(std::string_view call) const { return injector_ ? injector_(call) : 0; }
  // Syncs `fd` to stable storage: 0, or the errno that counts as a failure.
  int SyncFailure(int fd) const;

  HostFaultInjector injector_;
  CriticalErrorHandler handler_;
  std::uint16_t extended_error_ = 0;
  std::string failure_reason_;
  std::string reported_directory_;
  bool has_reported_directory_ = false;
  bool break_check_ = true;
  // SIGINT and SIGQUIT are blocked (from the start, or since break checking
  // was switched off), and letting them through has not taken effect yet:
  // SettleBreakSignals.
  bool break_signals_blocked_ = true;
  // The folders this run has locked: the descriptor holding each lock and
  // the folder's identity (asked for once a second folder is locked).
  struct HeldLock {
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
    bool identified = false;
    std::string folder;  // the host path it was locked by
  };
  std::vector<HeldLock> held_locks_;
  // The files the run has opened or made, each held by a descriptor of its
  // own (HoldFile).
  struct HeldFile {
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
  };
  std::vector<HeldFile> held_files_;
  HostOpenFiles open_files_;
  // The files as the run first opened them, by host path: the models of the
  // rights of the files it makes (a run replaces the book it read, and the
  // new book is given that book's rights).
  struct FirstOpened {
    std::string host_path;
    struct stat status {};
    std::optional<std::string> attribute_names;  // once asked for
  };
  std::vector<FirstOpened> first_opened_;
  std::string scratch_names_;  // the names of a file not opened, last asked
  // Where a call leaves what the next may take up.
  JoinedCalls& joined_;
  std::uint32_t running_user_ = 0;
};

}  // namespace trovelin

#endif  // TROVELIN_PLATFORM_POSIX_HOST_H_
