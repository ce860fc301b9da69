// SimulatedDos: an in-memory DOS for the tests, behind the Dos interface.
//
// It holds drives with trees of directories and files, open handles, the
// console, character devices and the critical-error callback, and it keeps a
// log of every call made through the Dos interface. Any single call can be
// made to fail in any of the ways that the program reacts to: a refusal
// with a chosen code and extended error, a short write, or a device failure
// that goes through the critical-error callback from inside the call.
//
// Defaults: DOS 3.30, drive C only, current drive C, current directory the
// root of every drive, 20 handles in all (the 5 standard ones included),
// no limit on directory entries or disk room, break checking on, standard
// input and output on the console, 65536 bytes of data granted, an empty
// environment, no critical-error handler.
//
// Paths: the drive letter and every name are compared in upper case; "\"
// and "/" both separate names; "." is skipped and ".." steps up (past the
// root it names nothing: code 3); a path without "X:" is on the current
// drive, and one without a leading separator starts from that drive's
// current directory. Names are not cut to 8.3 and are not checked for
// characters that DOS would refuse. A name whose part before the first "."
// is that of a character device (AddCharacterDevice) names the device in
// any directory, even one that does not exist, on any drive.
//
// Set-up functions (the ones that are not part of the Dos interface) are
// not logged, ignore faults, entry limits, disk room and drive states, and
// throw std::invalid_argument when asked for something impossible (a drive
// that does not exist, a file where a directory must be, and so on).
#ifndef TROVELIN_TESTS_SUPPORT_SIMULATED_DOS_H_
#define TROVELIN_TESTS_SUPPORT_SIMULATED_DOS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"

namespace trovelin {

// One function of the Dos interface each. The values after kTerminate are
// the calls that cannot fail under DOS; they are logged all the same.
enum class DosCall {
  kOpen,
  kCreate,
  kCreateNew,
  kClose,
  kRead,
  kWrite,
  kMoveFilePointer,
  kGetDeviceInformation,
  kSetDeviceInformation,
  kCurrentDrive,
  kCurrentDirectory,
  kExtendedError,
  kDiskReset,
  kCommit,
  kCopyAccessRights,
  kReplace,
  kLink,
  kDelete,
  kCommitDirectory,
  kConsoleOutput,
  kFlushAndReadKey,
  kBreakCheck,
  kSetBreakCheck,
  kVersion,
  kTerminate,
  kFinalPath,
  kEnvironment,
  kGrantedDataBytes,
  kSetCriticalErrorHandler,
  kPathFacts,
  kHandleFacts,
  kNarrowAccessRights,
  kLockFolder,
  kUnlockFolders,
};

// The name of the interface function, e.g. "Open", for test messages.
std::string_view DosCallName(DosCall call);

// One way in which a call fails.
struct DosFailure {
  enum class Kind { kRefusal, kShortWrite, kCritical };

  // The call fails with carry set and `code`; the extended error becomes
  // `extended`, or `code` when `extended` is 0.
  static DosFailure Refusal(std::uint16_t code, std::uint16_t extended = 0);
  // Write only: the call writes min(bytes_written, asked, what fits on the
  // disk) bytes and reports that count as a success.
  static DosFailure ShortWrite(std::size_t bytes_written);
  // The call meets a device failure: the critical-error handler is called
  // from inside the call with these values. If the handler returns, the
  // call fails with code 31 and extended error 83.
  static DosFailure Critical(std::uint8_t device_code, bool disk_failure = true,
                             std::uint16_t device_attributes = 0);
  // A device failure during which the extended error reads `extended`
  // (a sharing or lock violation reported through the callback).
  static DosFailure CriticalWithExtended(std::uint8_t device_code, std::uint16_t extended);

  Kind kind = Kind::kRefusal;
  std::uint16_t code = 0;
  std::uint16_t extended = 0;
  std::size_t bytes_written = 0;
  CriticalError critical;
};

// One call of the Dos interface, as the log keeps it.
struct DosCallRecord {
  DosCall call = DosCall::kOpen;
  // The path given to the call (as given), or for a handle call the path
  // the handle was opened with ("CON" for the standard handles and the
  // console calls, "X:" for CurrentDirectory of drive X).
  std::string path;
  // The handle given to the call, or the handle that Open, Create or
  // CreateNew returned.
  DosHandle handle = 0;
  std::size_t requested = 0;    // bytes asked for by Read or Write
  std::size_t transferred = 0;  // bytes Read or Write moved
  // The call did not give its normal answer: it reported a failure, or it
  // was left by an exception thrown from the critical-error handler.
  bool failed = false;
  std::int64_t offset = 0;  // MoveFilePointer's offset
  // What follows is kept beyond the essentials, for finer checks.
  std::string other_path;                  // Replace's `to`; CopyAccessRights's model
  SeekOrigin origin = SeekOrigin::kStart;  // MoveFilePointer's origin
  std::uint16_t error = 0;                 // the code reported when `failed`
  std::uint32_t value = 0;                 // the answer on success (handle, count, position...)
  bool faulted = false;                    // an injected fault took effect on this call
};

class SimulatedDos : public Dos {
 public:
  SimulatedDos();
  ~SimulatedDos() override;
  SimulatedDos(const SimulatedDos&) = delete;
  SimulatedDos& operator=(const SimulatedDos&) = delete;

  // ---- The Dos interface ----------------------------------------------
  //
  // Every call appends a record to the log before doing anything, then
  // takes an injected fault if one falls on it; a fault wins over every
  // other outcome. A refusal leaves everything unchanged (Close excepted,
  // see there) and sets the extended error. A device failure leaves
  // everything unchanged: before the handler runs the extended error is
  // 19 plus the device code, as DOS reports it during the callback; when
  // the handler returns, whatever its answer, the call fails with 31 and
  // extended error 83. Nothing is held across the handler, which may call
  // back into the simulator (Close another handle, for instance) and may
  // throw; the call is then left by that exception with its record marked
  // failed.
  //
  // Drive states: on a drive that is not ready, Open, Create, CreateNew,
  // Close, Read, Write, Commit, CopyAccessRights, Replace, Delete and
  // CommitDirectory meet device failure 2 (not ready); on a write-protected
  // drive, Create, CreateNew, Open for writing, Write, CopyAccessRights,
  // Replace and Delete meet device failure 0 (write-protected). Both are
  // disk failures with device attributes 0. MoveFilePointer and the device
  // information calls do not touch the disk and are not affected.

  // 3.30 unless SetVersion says otherwise.
  DosVersion Version() override;

  // Success: the lowest free handle from 5 up, at position 0; the file is
  // not changed. Refusals: 4 no free handle, 3 unknown drive or directory
  // on the way, 5 a directory (or the root), 2 no such file, 5 a read-only
  // file opened for writing, 5 with extended 32 a file set to a sharing
  // violation.
  DosResult Open(std::string_view path, DosAccess access) override;
  // Success: a handle open for reading and writing on a file of length 0,
  // new or cut (other handles on a cut file see it cut). Refusals: 4, 3 as
  // for Open; 5 a directory or a read-only file; 5 with extended 32 a file
  // set to a sharing violation; 5 with extended 82 a new name in a full
  // directory. A device name opens the device.
  DosResult Create(std::string_view path) override;
  // As Create, but any existing entry of that name is refused with 80.
  DosResult CreateNew(std::string_view path) override;
  // CreateNew (logged as such); the simulator keeps no permission bits.
  DosResult CreatePrivate(std::string_view path) override;
  // Success: the handle is free again. Refusal: 6 for a handle that is not
  // open. A close that fails by a fault, or by a device failure whose
  // handler returns, still frees the handle; one left by the handler's
  // exception leaves it open. Closing handle 0, 1 or 2 succeeds; it is not
  // handed out again.
  DosResult Close(DosHandle handle) override;
  // Success: the count read from the position (at most 65535), which
  // advances; 0 at or past the end. Console handles read the standard
  // input (SetStandardInput), device handles the device's input. Refusals:
  // 6 bad handle, 5 a handle open for writing only, 5 with extended 33 a
  // file set to a lock violation.
  DosResult Read(DosHandle handle, std::span<std::uint8_t> buffer) override;
  // Success: the count written at the position, which advances; a
  // position past the end is filled with 0x00 up to it. An empty `bytes`
  // sets the file's length to the position. When the drive's room is less
  // than the growth, what fits is written and that count returned.
  // Handles 0 and 1 append to the standard output, handle 2 to the
  // standard error, a device handle to the device's output. Refusals: 6
  // bad handle, 5 a handle open for reading only, 5 with extended 33 a file
  // set to a lock violation.
  DosResult Write(DosHandle handle, std::span<const std::uint8_t> bytes) override;
  // Success: the new position (always 0 on a device). Refusals: 6 bad
  // handle, 1 a resulting position below 0 or beyond 32 bits; the
  // position is then unchanged.
  DosSeekResult MoveFilePointer(DosHandle handle, SeekOrigin origin, std::int32_t offset) override;
  // Success: for a file, the number of its drive (0 for A) with bit 7
  // clear; for a device, bit 7 set and the low byte last set, at first
  // 0x81 for handle 0, 0x82 for handles 1 and 2 and 0x80 for a device
  // opened by name. A redirected standard handle gives the current drive's
  // number, as a file does. Refusal: 6.
  DosResult GetDeviceInformation(DosHandle handle) override;
  // Success (devices only): keeps the low byte, bit 7 forced on, and
  // answers it. Refusals: 6 bad handle, 1 a file or a high byte not 0.
  DosResult SetDeviceInformation(DosHandle handle, std::uint16_t information) override;

  // Success: any open handle (the data is always where Write put it).
  // Refusal: 6.
  DosResult Commit(DosHandle handle) override;
  // Success: the file of `handle` takes the read-only attribute of `model`
  // (the handle itself keeps its access). Refusals: 6 bad handle, 5 a
  // device handle or a model that is a device or a directory, 3 and 2 for
  // a missing model as Open gives them.
  DosResult CopyAccessRights(std::string_view model, DosHandle handle) override;
  // Success: the file `from` is named `to` in one step, replacing a file
  // `to`; handles open on either keep their data. Refusals: 3 unknown drive
  // or directory, 2 no file `from`, 5 a directory or device on either side
  // or a read-only `to`, 17 two different drives, 5 with extended 32 a file
  // set to a sharing violation, 5 with extended 82 a full directory for a
  // new `to` in another directory. `from` naming `to` itself succeeds with
  // no change.
  DosResult Replace(std::string_view from, std::string_view to) override;
  // A second name of the same file (its links count one more), unless the
  // drive makes none (SetDriveMakesNoLinks: refused 1).
  DosResult Link(std::string_view existing, std::string_view new_name) override;
  void SetDriveMakesNoLinks(char drive, bool no_links);
  // Success: the name is gone (open handles keep the data). Refusals: 3, 2
  // as for Open; 5 a directory, device or read-only file; 5 with extended
  // 32 a file set to a sharing violation.
  DosResult Delete(std::string_view path) override;
  // Succeeds unless faulted or the drive is not ready; checks nothing else.
  DosResult CommitDirectory(std::string_view path) override;
  // `path` unchanged.
  std::string FinalPath(std::string_view path) override;
  // True for two open file handles on one file, under any of its names
  // (LinkFile gives a file another); for two handles on one device; for
  // two console handles. Not logged and never faulted: like the host's, the
  // question has no failure to report.
  bool SameFile(DosHandle a, DosHandle b) override;
  // "user N": the simulator knows no user names.
  std::string UserName(std::uint32_t user) override;
  // As SetRunningUser left it: 0 at first, the owner of every file.
  std::uint32_t RunningUser() override;
  // For a file set to kSymbolicLink: the link itself, then the links given
  // by SetFurtherLinks. Not a DOS call: never failed or logged.
  std::vector<LinkOnTheWay> LinksOnTheWay(std::string_view path) override;
  // 128, as DOS.
  std::size_t MaxPathLength() override;
  // A file: its kind (kRegular unless SetFileKind), its names (1 unless
  // SetLinkCount), the drive letter and the file's own number as its
  // identity, its owner (0 unless SetFileOwner). A directory: kDirectory. A
  // device name: kCharacterDevice. A file set to kSymbolicLink is that kind,
  // owned by the link's owner (SetLinkOwner, else the file's), only when
  // `follow_links` is false, and kRegular otherwise (a link to itself).
  // Nothing for a missing file or when faulted (any fault).
  std::optional<FileFacts> PathFacts(std::string_view path, bool follow_links) override;
  // As PathFacts for the handle's file (kRegular for a link); nothing for a
  // handle that is not open, or when faulted.
  std::optional<FileFacts> HandleFacts(DosHandle handle) override;
  // Logged and faulted as Open; a file set to kSymbolicLink is refused
  // with 5.
  DosResult OpenWithoutLinks(std::string_view path, DosAccess access) override;
  // CreateNew (logged as such); the simulator keeps no permission bits.
  DosResult CreateNewLike(std::string_view path, std::string_view model) override;
  // Success unless faulted (the simulator keeps no permission bits), for
  // any open handle; refusal 6 for one that is not.
  DosResult NarrowAccessRights(DosHandle handle, std::string_view model) override;
  // The folder of `path` (the current directory for an empty one): kHeld
  // while SetFolderHeldByAnother is on for it, kLocked otherwise (it is then
  // held until UnlockFolders). A refusal with code 5: kRefused, reason "DOS
  // error 5"; any other fault: kUnavailable, reason "injected".
  FolderLock LockFolder(std::string_view path) override;
  // Gives every lock up (logged, never fails).
  void UnlockFolders() override;

  // The current drive, 0 for A.
  std::uint8_t CurrentDrive() override;
  // The current directory of `drive` (1 for A, 0 for the current drive),
  // names joined by "\", "" for the root; nothing for a drive that does not
  // exist or when faulted.
  std::optional<std::string> CurrentDirectory(std::uint8_t drive) override;
  // The extended error of the last failure; 0 before any. Successful calls
  // leave it unchanged.
  std::uint16_t ExtendedError() override;
  // "DOS error N" for a refusal with extended error N, "device error N" for
  // a device failure with device code N, "short write" for a write cut
  // short; empty before any failure.
  std::string FailureReason() override;
  void RestoreFailureReason(std::string reason) override;
  // Counted (DiskResets) unless faulted.
  void DiskReset() override;

  // Installs `handler` and gives back the previous one (empty at first).
  CriticalErrorHandler SetCriticalErrorHandler(CriticalErrorHandler handler) override;

  // Appends `byte` to the standard output unless faulted.
  void ConsoleOutput(std::uint8_t byte) override;
  // Appends `text` to the standard error (StandardError); never logged or
  // faulted.
  void DiagnosticOutput(std::string_view text) override;
  // Counts the call; discards (and counts) every typed-ahead key; then
  // takes the next typed-later key, or, with none, answers 0x0D and counts
  // a wait with nothing to read.
  std::uint8_t FlushAndReadKey() override;
  // The break-check setting, on at first.
  bool BreakCheck() override;
  // Changes it unless faulted.
  void SetBreakCheck(bool on) override;
  // As SetEnvironment left it.
  std::vector<std::string> Environment() override;
  // Not logged or faulted: the guarded file is kept for GuardedFile (a
  // Replace from it or a Delete of it ends the guard); the held signals are
  // those that SetHeldSignals gave.
  void GuardTemporaryFile(std::string_view path) override;
  std::vector<std::string> HeldSignals() override;
  const std::string& GuardedFile() const { return guarded_file_; }
  void SetHeldSignals(std::vector<std::string> signals) { held_signals_ = std::move(signals); }
  // As SetGrantedDataBytes left it.
  std::uint32_t GrantedDataBytes() override;
  // Records the end and its code, then throws ProcessEnded{return_code}.
  // Open handles are left as they are, for the test to look at.
  [[noreturn]] void Terminate(std::uint8_t return_code) override;

  // The calls that have no way to report a failure (Version, CurrentDrive,
  // ExtendedError, FlushAndReadKey, BreakCheck, Environment,
  // GrantedDataBytes, FinalPath) ignore a refusal aimed at them: the fault
  // is used up, the call answers as usual and its record is not marked.
  // A device failure still calls the handler; if the handler returns, the
  // call answers as usual. SetCriticalErrorHandler and Terminate ignore
  // every fault.

  // ---- Fault injection ------------------------------------------------

  // Makes the `occurrence`-th (1-based) call of `call`, counted from now,
  // whose file matches `file` fail with `failure`. An empty `file` matches
  // every call; otherwise it is compared, ignoring case, with the last
  // name of the call's path or of its other path (see DosCallRecord). The
  // fault fires once. When several faults fall on one call, the one set
  // first takes effect and the others are used up. Throws
  // std::invalid_argument for an occurrence below 1 or a short write aimed
  // at a call other than Write.
  void Fail(DosCall call, std::string_view file, int occurrence, DosFailure failure);
  // Makes the call that will stand at `index` (0-based) in the log fail
  // with `failure`, whatever call it is; it wins over a fault set by Fail.
  // A short write aimed at a call other than Write is used up with no
  // effect.
  void FailCallAt(std::size_t index, DosFailure failure);
  // Faults set and not yet fired.
  std::size_t PendingFaultCount() const;
  // Forgets every fault not yet fired.
  void ClearFaults();

  // ---- The call log ---------------------------------------------------

  const std::vector<DosCallRecord>& Calls() const;
  // Empties the log; FailCallAt indices then count from the new start.
  void ClearCalls();
  // Calls `observer` with each call's record as the call begins, before it
  // does anything (for tests that note the program's state at each call).
  void SetCallObserver(std::function<void(const DosCallRecord&)> observer);
  // The calls of `call` in the log whose file matches `file` (as for Fail).
  int CountCalls(DosCall call, std::string_view file = {}) const;
  // The device failures met, in order, whether a handler was installed or
  // not.
  const std::vector<CriticalError>& CriticalErrors() const;
  bool HasCriticalErrorHandler() const;

  // ---- Drives, directories and files ----------------------------------

  // Adds an empty drive (letter in either case); one that exists is kept.
  void AddDrive(char letter);
  // Creates the directory and any missing directory on the way.
  void MakeDirectory(std::string_view path);
  // Makes the drive of `path` current and `path` its current directory.
  // The directory must exist.
  void SetCurrentDirectory(std::string_view path);
  // Stores `bytes` as the file `path`, creating missing directories. An
  // existing file keeps its attributes and violation settings.
  void PutFile(std::string_view path, std::string_view bytes);
  // The bytes of the file `path`; nothing when no file has that name.
  std::optional<std::string> FileBytes(std::string_view path) const;
  // A file or a directory (a drive's root included) has that name.
  bool Exists(std::string_view path) const;
  // The full upper-case path ("C:\DATA\ADDRBOOK.NV") of every file on every
  // drive, sorted.
  std::vector<std::string> AllFiles() const;
  // Gives the existing file `existing` the further name `link` (a new entry
  // in an existing directory) and counts one more name for it, as a hard
  // link does on a host.
  void LinkFile(std::string_view existing, std::string_view link);
  // The kind and the name count that PathFacts and HandleFacts report for a
  // file that must exist.
  void SetFileKind(std::string_view path, FileKind kind);
  void SetLinkCount(std::string_view path, std::uint32_t links);
  // The owner that PathFacts and HandleFacts report for a file that must
  // exist, and, for one set to kSymbolicLink, the owner of the link itself.
  void SetFileOwner(std::string_view path, std::uint32_t owner);
  void SetLinkOwner(std::string_view path, std::uint32_t owner);
  // The owner of the folder that holds the link `path`, as LinksOnTheWay
  // gives it (the running user when not set).
  void SetLinkFolderOwner(std::string_view path, std::uint32_t owner);
  // The links that LinksOnTheWay gives after the link `path` itself.
  void SetFurtherLinks(std::string_view path, std::vector<LinkOnTheWay> links);
  // The user that RunningUser reports.
  void SetRunningUser(std::uint32_t user);
  // Removes the name `path` of a file that must exist, as another program
  // would (not logged); a file of that name put afterwards is another file.
  void RemoveFile(std::string_view path);
  // Makes LockFolder of the directory `directory` (which must exist) answer
  // kHeld while set.
  void SetFolderHeldByAnother(std::string_view directory, bool on);
  // The directories (upper case, as "C:\DATA") that this run holds locked.
  std::vector<std::string> LockedFolders() const;
  // The read-only attribute of a file that must exist.
  void SetReadOnly(std::string_view path, bool read_only);
  bool IsReadOnly(std::string_view path) const;
  // Makes Open, Create and Replace (5, extended 32) and Delete of an
  // existing file refuse it while set.
  void SetSharingViolation(std::string_view path, bool on);
  // Makes Read and Write on the file refuse (5, extended 33) while set.
  void SetLockViolation(std::string_view path, bool on);
  // At most `entries` names (files and directories) in the directory, which
  // must exist (a drive's root included). Only Create, CreateNew and
  // Replace respect it.
  void SetDirectoryEntryLimit(std::string_view directory, std::size_t entries);
  // From now on the files of the drive may grow by at most `bytes` in all;
  // a file that is cut, replaced or deleted gives its bytes back.
  void SetDiskRoom(char letter, std::uint64_t bytes);
  void SetUnlimitedDiskRoom(char letter);
  // Room left on the drive; nothing when unlimited.
  std::optional<std::uint64_t> DiskRoom(char letter) const;
  void SetWriteProtected(char letter, bool on);
  void SetNotReady(char letter, bool on);

  // ---- Handles --------------------------------------------------------

  // Handles in all, the 5 standard ones included; file handles are 5 to
  // n - 1. Already open handles stay open.
  void SetHandleLimit(std::size_t handles);
  // Open handles from 5 up (files and devices opened by name).
  int OpenHandleCount() const;
  bool IsOpen(DosHandle handle) const;
  // The paths the open handles from 5 up were opened with, by handle.
  std::vector<std::string> OpenHandlePaths() const;

  // ---- Devices and the console ----------------------------------------

  // A character device reachable by `name` in any directory. Writes to it
  // are kept (DeviceOutput); reads take its input (SetDeviceInput).
  void AddCharacterDevice(std::string_view name);
  std::string DeviceOutput(std::string_view name) const;
  void SetDeviceInput(std::string_view name, std::string_view bytes);
  // What Read on handles 0 to 2 takes, from its start.
  void SetStandardInput(std::string_view bytes);
  // A redirected standard handle reports itself as a file.
  void SetStandardInputIsConsole(bool on);
  void SetStandardOutputIsConsole(bool on);
  // ConsoleOutput bytes and writes to handles 0 and 1, in order.
  std::string StandardOutput() const;
  // Writes to handle 2 and DiagnosticOutput text, in order.
  std::string StandardError() const;
  // Keys already typed when FlushAndReadKey is called (it discards them).
  void TypeAhead(std::string_view keys);
  // Keys typed after FlushAndReadKey has discarded (it reads them one each).
  void TypeLater(std::string_view keys);
  int KeyReads() const;             // FlushAndReadKey calls
  int KeysDiscarded() const;        // typed-ahead keys thrown away
  int KeyWaitsWithNothing() const;  // reads that found no typed-later key

  // ---- The rest of the machine ----------------------------------------

  void SetVersion(std::uint8_t major, std::uint8_t minor);
  void SetGrantedDataBytes(std::uint32_t bytes);
  void SetEnvironment(std::vector<std::string> entries);
  // The break-check setting without a logged call.
  void SetBreakCheckState(bool on);
  bool BreakCheckState() const;
  int DiskResets() const;
  bool Terminated() const;
  std::uint8_t TerminationCode() const;

 private:
  struct File {
    std::string bytes;
    bool read_only = false;
    bool sharing_violation = false;
    bool lock_violation = false;
    FileKind kind = FileKind::kRegular;
    std::uint32_t links = 1;
    std::uint32_t owner = 0;
    std::optional<std::uint32_t> link_owner;  // a kSymbolicLink's own owner
    // The owner of the folder that holds the link (the running user when
    // not set).
    std::optional<std::uint32_t> link_folder_owner;
    std::vector<LinkOnTheWay> further_links;  // met after the link itself
  };
  struct Directory;
  struct Entry {
    std::shared_ptr<File> file;            // set for a file
    std::unique_ptr<Directory> directory;  // set for a directory
  };
  struct Directory {
    std::map<std::string, Entry> entries;  // by upper-case name
    std::optional<std::size_t> entry_limit;
  };
  struct Drive {
    Directory root;
    std::vector<std::string> current;  // names of the current directory
    std::optional<std::uint64_t> room;
    bool write_protected = false;
    bool makes_no_links = false;
    bool not_ready = false;
  };
  struct Device {
    std::string output;
    std::string input;
    std::size_t next_input = 0;
  };
  enum class HandleKind { kConsole, kDevice, kFile };
  struct OpenHandle {
    HandleKind kind = HandleKind::kFile;
    std::string path;
    std::string device;          // kDevice: the device's name
    std::shared_ptr<File> file;  // kFile
    char drive = 0;              // kFile: the drive's letter
    DosAccess access = DosAccess::kRead;
    std::uint32_t position = 0;
    std::uint16_t device_information = 0;  // kConsole and kDevice
    std::uint64_t serial = 0;              // tells a reused handle number apart
  };
  struct PendingFault {
    DosCall call;
    std::string file;  // upper case
    int remaining;
    DosFailure failure;
  };
  // A call under way: where its record is, and the fault that fell on it.
  struct CallStart {
    std::uint64_t log_generation = 0;
    std::size_t index = 0;
    std::optional<DosFailure> fault;
  };
  // A path as the simulator understands it.
  struct ParsedPath {
    char drive = 0;
    std::vector<std::string> names;
    bool escapes_root = false;
  };
  // Where a path leads.
  struct Target {
    Drive* drive = nullptr;        // null: no such drive
    bool found_directory = false;  // every directory on the way exists
    bool is_root = false;
    Directory* parent = nullptr;  // holds `name` (found_directory, not root)
    std::string name;
    Entry* entry = nullptr;  // the entry named, if any
    std::string device;      // the device named, if any
  };

  // A refusal that a check found: the code, and the extended error when it
  // is another.
  struct Refusal {
    std::uint16_t code = 0;
    std::uint16_t extended = 0;
  };

  CallStart Begin(DosCallRecord record);
  DosCallRecord* RecordOf(const CallStart& call);
  DosResult Succeed(const CallStart& call, std::uint32_t value);
  DosResult Refuse(const CallStart& call, std::uint16_t code, std::uint16_t extended = 0);
  DosResult MeetDeviceFailure(const CallStart& call, const CriticalError& error,
                              std::uint16_t extended = 0);
  DosResult Inject(const CallStart& call, const DosFailure& failure);
  void SufferUnreported(const CallStart& call);

  ParsedPath Parse(std::string_view path) const;
  Target Locate(std::string_view path);
  Target LocateForSetUp(std::string_view path) const;
  Drive* FindDrive(char letter);
  Directory& MakeDirectories(Drive& drive, const std::vector<std::string>& names,
                             std::size_t count);
  File& FileForSetUp(std::string_view path) const;
  Device& DeviceForSetUp(std::string_view name) const;
  Drive& DriveForSetUp(char letter);

  DosResult CreateFile(std::string_view path, DosCall which);
  DosResult OpenFile(std::string_view path, DosAccess access, bool follow_links);
  // The upper-case key of the directory that holds `path`.
  std::string FolderKey(std::string_view path) const;
  std::optional<FileFacts> FactsOf(const OpenHandle& handle) const;
  DosResult AddHandle(const CallStart& call, OpenHandle handle);
  OpenHandle* FindHandle(DosHandle handle);
  std::string HandlePath(DosHandle handle);
  bool HandlesExhausted() const;
  void ReleaseHandle(DosHandle handle, std::uint64_t serial);
  bool IsFileLike(const OpenHandle& handle, DosHandle number) const;
  std::size_t WriteToFile(OpenHandle& handle, std::span<const std::uint8_t> bytes);
  // Where a write to a console or device handle goes.
  std::string& SinkOf(const OpenHandle& open, DosHandle handle);
  // Replace's checks of the two names, then of the two files.
  static std::optional<Refusal> ReplaceNameRefusal(const Target& source, const Target& target);
  static std::optional<Refusal> ReplaceFileRefusal(const Target& source, const Target& target);
  void CutFile(OpenHandle& handle);

  std::map<char, Drive> drives_;
  char current_drive_ = 'C';
  std::map<std::string, Device> devices_;
  std::map<DosHandle, OpenHandle> handles_;
  std::size_t handle_limit_ = 20;
  std::uint64_t next_serial_ = 1;

  std::vector<std::string> locked_folders_;
  std::vector<std::string> folders_held_by_another_;
  std::uint32_t running_user_ = 0;
  std::vector<std::shared_ptr<File>> removed_files_;  // see RemoveFile

  std::vector<DosCallRecord> calls_;
  std::function<void(const DosCallRecord&)> call_observer_;
  std::uint64_t log_generation_ = 0;
  std::vector<PendingFault> faults_;
  std::map<std::size_t, DosFailure> faults_at_;
  std::uint16_t extended_error_ = 0;
  std::string failure_reason_;
  CriticalErrorHandler critical_handler_;
  std::vector<CriticalError> critical_errors_;

  std::string standard_input_;
  std::size_t next_standard_input_ = 0;
  bool standard_input_is_console_ = true;
  bool standard_output_is_console_ = true;
  std::string standard_output_;
  std::string standard_error_;
  std::string typed_ahead_;
  std::string typed_later_;
  int key_reads_ = 0;
  int keys_discarded_ = 0;
  int key_waits_with_nothing_ = 0;

  DosVersion version_{3, 30};
  std::uint32_t granted_data_bytes_ = 65536;
  std::vector<std::string> environment_;
  std::string guarded_file_;
  std::vector<std::string> held_signals_;
  bool break_check_ = true;
  int disk_resets_ = 0;
  bool terminated_ = false;
  std::uint8_t termination_code_ = 0;
};

}  // namespace trovelin

#endif  // TROVELIN_TESTS_SUPPORT_SIMULATED_DOS_H_
