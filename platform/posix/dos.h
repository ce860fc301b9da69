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
// The sources, one concern each: dos.cc (paths, drives, the failure
// state), files.cc (the file calls), rights.cc (access rights),
// folder_lock.cc (folder locks), console.cc (the console, the
// process and the signals it blocks).
#ifndef TROVELIN_PLATFORM_POSIX_DOS_H_
#define TROVELIN_PLATFORM_POSIX_DOS_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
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

class PosixDos : public Dos {
 public:
  explicit PosixDos(HostFaultInjector injector = {});
  ~PosixDos() override;
  PosixDos(const PosixDos&) = delete;
  PosixDos& operator=(const PosixDos&) = delete;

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
  std::vector<LinkOnTheWay> LinksOnTheWay(std::string_view path) override;
  bool SameFile(DosHandle a, DosHandle b) override;
  std::optional<FileFacts> PathFacts(std::string_view path, bool follow_links) override;
  std::optional<FileFacts> HandleFacts(DosHandle handle) override;
  std::string UserName(std::uint32_t user) override;
  // The effective user number.
  std::uint32_t RunningUser() override;
  DosResult OpenWithoutLinks(std::string_view path, DosAccess access) override;
  DosResult CreateNewLike(std::string_view path, std::string_view model) override;
  DosResult NarrowAccessRights(DosHandle handle, std::string_view model) override;
  FolderLock LockFolder(std::string_view path) override;
  void UnlockFolders() override;
  std::size_t MaxPathLength() override;
  std::uint8_t CurrentDrive() override;
  std::optional<std::string> CurrentDirectory(std::uint8_t drive) override;
  std::uint16_t ExtendedError() override;
  // strerror's text for the errno of the last failed host call.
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
  // platform/posix/signals.h: SIGTERM and SIGHUP; the break keys held.
  void GuardTemporaryFile(std::string_view path) override;
  std::vector<std::string> HeldSignals() override;
  std::uint32_t GrantedDataBytes() override;
  [[noreturn]] void Terminate(std::uint8_t return_code) override;

 private:
  // The host path of a resolved path.
  std::string HostPath(std::string_view path) const;
  // Turns the failure `error` (an errno value) of `call` into its DOS answer:
  // the refusal it returns, or a device failure handed to the handler first.
  DosResult Fail(int error, HostCall call, std::string_view host_path = {});
  DosResult Refuse(std::uint16_t code, std::uint16_t extended);
  DosResult DeviceFailure(std::uint8_t device_code);
  DosResult OpenHost(const std::string& host_path, int flags, HostCall call);
  DosResult OpenAccess(std::string_view path, DosAccess access, int extra_flags);
  // Closes `fd`, which no DOS handle can name (above 65535), and refuses it
  // as too many open files.
  DosResult RefuseBeyondHandles(int fd);
  // A file that no one may write, opened for writing: closes `fd` and
  // refuses with access denied (5), the reason saying how to make it
  // writable. SayWhenReadOnly gives a refused open of such a file that
  // reason.
  DosResult RefuseReadOnly(int fd);
  void SayWhenReadOnly(const std::string& host_path, int flags);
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

  // Ends what the call before left (JoinedCalls): a parked descriptor is
  // closed. Every DOS call that asks the system or changes anything begins
  // with it, or with joined_.Take() where it may take up what was left.
  void Settle() { joined_.Settle(); }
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
  JoinedCalls joined_;
  std::uint32_t running_user_ = 0;
};

}  // namespace trovelin

#endif  // TROVELIN_PLATFORM_POSIX_DOS_H_
