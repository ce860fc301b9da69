// The DOS services that the program stands on, behind one abstract
// interface so that the tests can put a simulated DOS in place of the host.
//
// The interface speaks DOS: small integer handles, results that carry the
// carry flag and the value of AX, DOS error codes, the extended error of the
// last failure and the critical-error callback. The host implementation is
// PosixDos (platform/posix/dos.h); the simulated one lives with the tests.
//
// Error handling: no call throws by itself. A failing call either returns a
// result with `failed` set and the DOS error code in `value`, or, for a
// device failure, calls the installed critical-error handler from inside the
// call. The handler may throw; the implementation then leaves the call by
// that exception, holding nothing that leaks. If the handler returns, the
// call fails with code kGeneralFailure and extended error kFailOnCriticalError.
#ifndef TROVELIN_PLATFORM_DOS_H_
#define TROVELIN_PLATFORM_DOS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trovelin {

using DosHandle = std::uint16_t;

inline constexpr DosHandle kStandardInput = 0;
inline constexpr DosHandle kStandardOutput = 1;
inline constexpr DosHandle kStandardError = 2;

// DOS error codes, as AX holds them with carry set, and as function 59h
// gives them back as extended error codes.
namespace dos_error {
inline constexpr std::uint16_t kInvalidFunction = 1;
inline constexpr std::uint16_t kFileNotFound = 2;
inline constexpr std::uint16_t kPathNotFound = 3;
inline constexpr std::uint16_t kTooManyOpenFiles = 4;
inline constexpr std::uint16_t kAccessDenied = 5;
inline constexpr std::uint16_t kInvalidHandle = 6;
inline constexpr std::uint16_t kInvalidDrive = 15;
inline constexpr std::uint16_t kGeneralFailure = 31;
inline constexpr std::uint16_t kSharingViolation = 32;
inline constexpr std::uint16_t kLockViolation = 33;
inline constexpr std::uint16_t kHandleDiskFull = 39;
inline constexpr std::uint16_t kFileExists = 80;
inline constexpr std::uint16_t kCannotMakeDirectoryEntry = 82;
inline constexpr std::uint16_t kFailOnCriticalError = 83;
}  // namespace dos_error

// Access asked for by function 3Dh (AL, with sharing mode 0).
enum class DosAccess : std::uint8_t { kRead = 0, kWrite = 1, kReadWrite = 2 };

// Origin of a move of the file pointer (function 42h, AL).
enum class SeekOrigin : std::uint8_t { kStart = 0, kCurrent = 1, kEnd = 2 };

// Bits of the device information word (function 44h, AL = 00h).
inline constexpr std::uint16_t kDeviceIsConsoleInput = 0x0001;
inline constexpr std::uint16_t kDeviceIsConsoleOutput = 0x0002;
inline constexpr std::uint16_t kDeviceIsRaw = 0x0020;
inline constexpr std::uint16_t kDeviceIsCharacterDevice = 0x0080;

// The outcome of a DOS call: the carry flag and AX. With carry clear,
// `value` is the call's answer (a handle, a byte count, device information);
// with carry set, the DOS error code.
struct DosResult {
  bool failed = false;
  std::uint16_t value = 0;

  static DosResult Ok(std::uint16_t v) { return {false, v}; }
  static DosResult Refused(std::uint16_t code) { return {true, code}; }
};

// The outcome of function 42h: DX:AX as one 32-bit position, or the error
// code with carry set.
struct DosSeekResult {
  bool failed = false;
  std::uint32_t position = 0;
  std::uint16_t error = 0;
};

struct DosVersion {
  std::uint8_t major = 0;
  std::uint8_t minor = 0;

  // Function 59h exists from DOS 3.0 on.
  bool HasExtendedError() const { return major >= 3; }
};

// Device error codes that DOS passes to the critical-error callback (the low
// byte of DI).
namespace device_error {
inline constexpr std::uint8_t kWriteProtected = 0x00;
inline constexpr std::uint8_t kUnknownUnit = 0x01;
inline constexpr std::uint8_t kNotReady = 0x02;
inline constexpr std::uint8_t kUnknownCommand = 0x03;
inline constexpr std::uint8_t kCrcError = 0x04;
inline constexpr std::uint8_t kBadRequestLength = 0x05;
inline constexpr std::uint8_t kSeekError = 0x06;
inline constexpr std::uint8_t kUnknownMedia = 0x07;
inline constexpr std::uint8_t kSectorNotFound = 0x08;
inline constexpr std::uint8_t kOutOfPaper = 0x09;
inline constexpr std::uint8_t kWriteFault = 0x0A;
inline constexpr std::uint8_t kReadFault = 0x0B;
inline constexpr std::uint8_t kGeneralFailure = 0x0C;
}  // namespace device_error

// What DOS hands to the critical-error callback.
struct CriticalError {
  std::uint8_t code = 0;                // one of device_error, 0 to 0Ch
  bool disk_failure = true;             // AH bit 7 clear
  std::uint16_t device_attributes = 0;  // attribute word of the failing device
};

// The callback's answer when it returns to DOS (AL).
enum class CriticalAction : std::uint8_t {
  kIgnore = 0,
  kRetry = 1,
  kAbort = 2,
  kFail = 3,
};

using CriticalErrorHandler = std::function<CriticalAction(const CriticalError&)>;

// Thrown by Terminate in implementations that must hand control back to a
// caller (the simulated DOS); the host ends the process instead.
struct ProcessEnded {
  std::uint8_t return_code = 0;
};

// What a name or a handle leads to. DOS itself knows files, directories and
// its own character devices; a host has more kinds.
enum class FileKind : std::uint8_t {
  kRegular,
  kDirectory,
  kSymbolicLink,
  kFifo,
  kCharacterDevice,
  kBlockDevice,
  kSocket,
  kOther,
};

// What the program asks about a file before it trusts it.
struct FileFacts {
  FileKind kind = FileKind::kRegular;
  std::uint32_t links = 1;   // the names the file has
  std::uint64_t volume = 0;  // `volume` and `serial` together tell one file,
  std::uint64_t serial = 0;  // however it is named
  std::uint32_t owner = 0;   // the owner's user number (see UserName)
  // What changes when anyone changes the file: its length, the time of the
  // last change of its bytes, and the time of the last change of its
  // bytes, rights or names (0 where the platform keeps no such time), in
  // the platform's own units.
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  std::int64_t changed = 0;

  bool IsSameFile(const FileFacts& other) const {
    return volume == other.volume && serial == other.serial;
  }
  // The same file, and nothing has changed it since `other` was asked.
  bool IsUnchangedSince(const FileFacts& other) const {
    return IsSameFile(other) && size == other.size && modified == other.modified &&
           changed == other.changed;
  }
};

// One symbolic link met on the way to the file that a path names.
struct LinkOnTheWay {
  std::string path;         // the link itself, as the walk reached it
  std::uint32_t owner = 0;  // the link's own owner (see UserName)
  // The owner of the folder that holds the link (see UserName).
  std::uint32_t folder_owner = 0;
  // The link's owner is the system's administrator (root on a host, the
  // administrators or the system account on Windows), whom no user can
  // make a link for.
  bool by_administrator = false;
};

// The outcome of locking a folder for one run.
struct FolderLock {
  enum class State : std::uint8_t {
    kLocked,       // this run holds it (also when it held it already)
    kHeld,         // another run holds it
    kRefused,      // the folder has locks, but this run may not take one
                   // (no permission to open the folder, or another failure)
    kUnavailable,  // the file system has no locks at all (see `reason`)
  };
  State state = State::kLocked;
  std::string reason;  // kRefused, kUnavailable: what the system said
};

// The DOS services the program stands on. Every member is a contract that
// each implementation keeps (tests/dos_contract_test.cc holds them to it):
// what the call does, and every DOS error it may answer and when. "Refused
// N" means `failed` with code N; the extended error (ExtendedError) is then
// N too unless the contract names another. Any call that touches a disk may
// also meet a device failure (critical-error handler, then code 31 with
// extended error 83, as the file comment says); that is not repeated below.
// Paths are resolved paths, as the program builds them; on a host also a
// host path that begins with "/".
class Dos {
 public:
  Dos() = default;
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;
  virtual ~Dos() = default;

  // ---- Files ------------------------------------------------------------

  // Function 3Dh with sharing mode 0: opens an existing file (or device)
  // with `access`; the file is not changed. Success: the handle, position
  // 0. Refused: 2 no file of that name in an existing directory; 3 a
  // directory on the way missing, an unknown drive, a name too long; 4 no
  // handle free; 5 a directory, a file that may not be opened with
  // `access` (read-only, no permission); 5 with extended 32 a file in use
  // in a way that excludes this open.
  virtual DosResult Open(std::string_view path, DosAccess access) = 0;
  // Open, except that a symbolic link as the last name of `path` is not
  // followed: it is refused with 5. DOS has no links: Open.
  virtual DosResult OpenWithoutLinks(std::string_view path, DosAccess access) = 0;
  // Function 3Ch with CX = 0: a new, empty file, or an existing one cut to
  // length 0 (other handles on it see it cut). Success: the handle, open for
  // reading and writing. Refused: 3, 4 as Open; 5 a directory, a read-only
  // file, no permission; 5 with extended 32 a file in use; 5 with extended
  // 82 no room for a new directory entry.
  virtual DosResult Create(std::string_view path) = 0;
  // Function 5Bh: Create for a name that no entry has yet. Refused: 80 an
  // entry (file or directory) of that name exists; else as Create.
  virtual DosResult CreateNew(std::string_view path) = 0;
  // CreateNew for a file that only its owner may read or write until
  // CopyAccessRights gives it its final rights (a temporary file that will
  // take another file's place): on a host, an ACL that the folder's default
  // ACL hands down is taken away before the call returns. DOS keeps no
  // rights: CreateNew.
  virtual DosResult CreatePrivate(std::string_view path) = 0;
  // CreateNew for a file that must be no more open than the file `model`:
  // on a host it gets no ACL from its folder, the reading bits of `model`
  // for the group and the others (within 0044), reading and writing for its
  // owner (the run writes and reads it back), under the umask, and, where
  // the run may give them (root), the owner and group of `model`. Refusals
  // as CreateNew. DOS keeps no rights: CreateNew.
  virtual DosResult CreateNewLike(std::string_view path, std::string_view model) = 0;
  // Function 3Eh: frees the handle. Refused: 6 a handle that is not open.
  // A failed close still frees the handle (the data written may be lost: a
  // host reports a delayed write failure here).
  virtual DosResult Close(DosHandle handle) = 0;
  // Function 3Fh: reads up to `buffer.size()` bytes (at most 65535) from the
  // position, which advances by the count. Success: the count, 0 at or past
  // the end of the file. Refused: 6 a handle that is not open; 5 (6 on a
  // host, which does not tell them apart) a handle open for writing only;
  // 5 with extended 33 a locked region.
  virtual DosResult Read(DosHandle handle, std::span<std::uint8_t> buffer) = 0;
  // Function 40h: writes `bytes` (at most 65535) at the position, which
  // advances by the count; a position past the end is first filled with
  // zero bytes. Success: the count written; fewer than asked means the disk
  // is full (what fitted is stored). An empty `bytes` cuts a file at the
  // position (the zero-byte cut) and does nothing to a device. Refused: 6 a
  // handle that is not open; 5 (6 on a host) a handle open for reading
  // only; 5 with extended 33 a locked region.
  virtual DosResult Write(DosHandle handle, std::span<const std::uint8_t> bytes) = 0;
  // Function 42h. Success: the new position from the start of the file (a
  // position past the end is allowed; a device answers 0 or where it is).
  // Refused: 6 a handle that is not open; 1 a resulting position below 0 or
  // beyond 32 bits (the position is then unchanged).
  virtual DosSeekResult MoveFilePointer(DosHandle handle, SeekOrigin origin,
                                        std::int32_t offset) = 0;
  // Function 44h, AL = 00h. Success: for a file, bit 7 clear and the number
  // of its drive (0 for A) in the low bits; for a character device, bit 7
  // set with the console bits where it is the console. Refused: 6.
  virtual DosResult GetDeviceInformation(DosHandle handle) = 0;
  // Function 44h, AL = 01h: sets the low byte of a device's information
  // (raw mode). Success: a device (a host takes every transfer raw and
  // accepts any word). Refused: 6 a handle that is not open; 1 a file (under
  // DOS; a host accepts it) or a high byte not 0.
  virtual DosResult SetDeviceInformation(DosHandle handle, std::uint16_t information) = 0;
  // Function 68h: writes the file's data through to stable storage.
  // Refused: 6 a handle that is not open.
  virtual DosResult Commit(DosHandle handle) = 0;

  // ---- What a file is ---------------------------------------------------

  // True when handles `a` and `b` are open on one and the same file (or
  // device), however each was named: another spelling, a second name, a
  // link. False when either is not open. Never fails, logged or counted.
  virtual bool SameFile(DosHandle a, DosHandle b) = 0;
  // The facts of the file that `path` names, symbolic links followed unless
  // `follow_links` is false (a link is then kSymbolicLink). Nothing when no
  // file has that name or it cannot be looked at. Under DOS: a file or a
  // directory, one name, no owner.
  virtual std::optional<FileFacts> PathFacts(std::string_view path, bool follow_links) = 0;
  // The facts of the file open on `handle`, as they stood when it was opened
  // (a host keeps them from then; a file's kind and identity do not change
  // while it is open, its names may); nothing for a handle that is not open
  // or a file that cannot be looked at.
  virtual std::optional<FileFacts> HandleFacts(DosHandle handle) = 0;
  // The name of user number `user`, for messages; "user N" when the
  // platform knows no name for it. Never fails.
  virtual std::string UserName(std::uint32_t user) = 0;
  // The user number the run acts as (the owner of the files it makes, as
  // FileFacts::owner gives it). Never fails. DOS has no users: 0, the owner
  // that every file has there.
  virtual std::uint32_t RunningUser() = 0;
  // Every symbolic link met, in order, when `path` is followed to the file
  // it finally names: links of its last name, and links among the folders
  // of each link's text, as the system follows them (the folders of `path`
  // itself are taken as they are), each with its owner and the owner of
  // the folder that holds it (a folder that cannot be looked at: an owner
  // that is no one's). The walk stops where a name is missing or cannot be
  // looked at, or after 40 links. Never fails. DOS has no links: none.
  virtual std::vector<LinkOnTheWay> LinksOnTheWay(std::string_view path) {
    (void)path;
    return {};
  }
  // The path of the file that `path` finally names, with every symbolic
  // link of its last name followed; `path` itself where there is no link
  // (always under DOS). Reached through a link, the folder is given by its
  // own path (on a host: no link and no ".." in it, where it exists). Never
  // fails: a link that leads nowhere is followed as far as it goes.
  virtual std::string FinalPath(std::string_view path) = 0;
  // The longest resolved path that the file functions take: 128 characters
  // under DOS.
  virtual std::size_t MaxPathLength() = 0;

  // ---- Rights and the atomic replacement of a file ------------------------
  //
  // The rights calls take a model file by its path. A host may take the
  // model as the run first opened it by that path (its status then), until
  // the run puts another file in its place or removes it: the file whose
  // bytes a run copies is the one whose rights it gives.

  // Gives the file open on `handle` the access rights of the file `model`:
  // the read-only attribute under DOS; on a host the owner and group where
  // the run may set them (where only the group can be set, the group alone;
  // where the group still differs, the group's permission bits are cleared,
  // so access is never widened), the permission bits, and the ACL and
  // extended attributes. Refused: 6 a handle that is not open; 2 or 3 a
  // missing model as Open gives them; 5 a device on either side or a
  // right that cannot be copied. A refusal leaves the file to be discarded;
  // FailureReason then says which right could not be given and why (on a
  // host: "the extended attribute user.note: Operation not permitted").
  // On a host an ACL that `model` has not is taken away.
  virtual DosResult CopyAccessRights(std::string_view model, DosHandle handle) = 0;
  // Makes the file open on `handle` no more open than the file `model`. On
  // a host: the owner and group of `model` where the run may give them
  // (root gives both; a member of the group of `model`, the group); where
  // its group still differs, its group's bits are cleared; the ACL of
  // `model` is given to it (one it has is taken away when `model` has
  // none), or, where that cannot be done, its group's and others' bits are
  // cleared; and it keeps only the permission bits that `model` has too,
  // its owner's reading and writing excepted (it never gains one), and of
  // the group's and the others' only reading (within 0644).
  // Refused: 5 when the run may not change them (it is not the file's
  // owner; root that cannot give it the owner of `model`), FailureReason
  // saying which; 6 a handle that is not open (on a host: a failure to look
  // at either file). Under DOS there is nothing to narrow: success.
  virtual DosResult NarrowAccessRights(DosHandle handle, std::string_view model) = 0;
  // Function 56h, replacing: `from` takes the place of `to` in one step; a
  // file already named `to` is replaced, handles open on either keep their
  // data. Refused: 2 no file `from`; 3 a directory on the way missing; 5 a
  // directory or device on either side, a read-only `to`, no permission;
  // 17 two drives (a host: 31 with extended 31).
  virtual DosResult Replace(std::string_view from, std::string_view to) = 0;
  // Not in DOS (a host's hard link): makes `new_name` a second name of the
  // file `existing`, which is not changed otherwise. Refused: 80 a file
  // named `new_name` exists; 1 the file system or the host makes no second
  // names (DOS always answers so); 2, 3 and 5 as Replace does.
  virtual DosResult Link(std::string_view existing, std::string_view new_name) = 0;
  // Function 41h: removes the name `path`; open handles keep the data.
  // Refused: 2 no such file (a host: 31 with extended 31); 3 a directory on
  // the way missing (a host: 31); 5 a directory, a device, a read-only file
  // or no permission (a host answers 5 only for permission).
  virtual DosResult Delete(std::string_view path) = 0;
  // Writes the directory entries of the directory of `path` through to
  // stable storage. Refused: 5 the directory may not be opened (no
  // permission to read it); 3 it cannot be opened otherwise (a host maps
  // the reason as for a write: 31 for most).
  virtual DosResult CommitDirectory(std::string_view path) = 0;
  // Locks the folder that holds `path` (an empty one names the current
  // folder) for this run alone, until UnlockFolders or the end of the
  // process. kLocked: this run holds it (also when it held it already);
  // kHeld: another run holds it; kRefused: the run may not lock it (it may
  // not open the folder) or the lock failed otherwise; kUnavailable: the
  // file system has no locks (on a host: ENOLCK, EOPNOTSUPP, EINVAL). Both
  // with the system's reason. Under DOS one program runs at a time: kLocked.
  virtual FolderLock LockFolder(std::string_view path) = 0;
  // Gives up every folder lock of this run, at its end; a host also lets go
  // of the files it has held since the run opened or made them (so that no
  // other file takes the identity of one the run looks for again). Never
  // fails.
  virtual void UnlockFolders() = 0;

  // ---- Drives, directories and errors ------------------------------------

  // Function 30h. Under DOS 1 the major version comes back 0.
  virtual DosVersion Version() = 0;
  // Function 19h: the current drive, 0 for A. Never fails.
  virtual std::uint8_t CurrentDrive() = 0;
  // Function 47h for `drive` (1 for A): the drive's current directory with
  // no drive and no leading separator, empty for the root; nothing when the
  // drive is unknown or its directory cannot be told (FailureReason says
  // why on a host).
  virtual std::optional<std::string> CurrentDirectory(std::uint8_t drive) = 0;
  // Function 59h, BX = 0: the extended error code of the last failure; only
  // meaningful when Version().HasExtendedError(). Successful calls leave it.
  virtual std::uint16_t ExtendedError() = 0;
  // The platform's own words for why the last failed file call failed (a
  // refusal, a device failure or a short write), as a user reads them beside
  // the report: the host's error text ("No such file or directory"). Empty
  // when the platform has none, as under DOS; successful calls leave it as
  // it is. Not a DOS call: never failed, counted or logged.
  virtual std::string FailureReason() = 0;
  // Puts back a reason that FailureReason gave: the calls that clean up
  // after a failure (a handle closed, a file removed) must not take the
  // place of the failure that the user reads about.
  virtual void RestoreFailureReason(std::string reason) = 0;
  // Function 0Dh: flushes the disk buffers. Never fails.
  virtual void DiskReset() = 0;
  // Function 25h on INT 24h: installs `handler` as the critical-error
  // callback and gives back the one it replaces (empty: DOS's own, which
  // fails the call).
  virtual CriticalErrorHandler SetCriticalErrorHandler(CriticalErrorHandler handler) = 0;

  // ---- The console and the process ----------------------------------------

  // Function 06h with the byte in DL: writes it to standard output. Nothing
  // is reported back.
  virtual void ConsoleOutput(std::uint8_t byte) = 0;
  // Writes `text` to standard error as it stands: the diagnostics that a
  // user reads beside the report. Not a DOS file call: it is never failed,
  // counted or logged as one, and nothing is reported back.
  virtual void DiagnosticOutput(std::string_view text) = 0;
  // Function 0Ch with AL = 07h: discards the keys already typed, then waits
  // for one key, read without echo and without testing for Ctrl-C. 0 when
  // no key can be read.
  virtual std::uint8_t FlushAndReadKey() = 0;
  // Function 33h, AL = 00h and AL = 01h: the extended break-check setting.
  virtual bool BreakCheck() = 0;
  virtual void SetBreakCheck(bool on) = 0;
  // The environment block, one "NAME=value" entry each.
  virtual std::vector<std::string> Environment() = 0;
  // Not DOS calls (never failed, counted or logged): the signals of a run.
  // GuardTemporaryFile: until Replace has put the file `path` in place of
  // another, a request to end the process (a POSIX host's SIGTERM or
  // SIGHUP) removes that file, writes a line on standard error and ends
  // the process by that request; so does a request before any file is
  // guarded, without the removal. Delete of `path`, or an empty `path`,
  // ends the guard. A
  // request that comes once the file is in place is held to the end of the
  // run. DOS has no such requests: nothing.
  virtual void GuardTemporaryFile(std::string_view path) = 0;
  // The signals that came during the run and did not end it, by name: a
  // break key held while break checking was off ("SIGINT", "SIGQUIT";
  // Windows: "Ctrl-C"), a request held once the new file was in place
  // ("SIGTERM", "SIGHUP"). Empty when none came. Asking changes nothing.
  virtual std::vector<std::string> HeldSignals() = 0;
  // Bytes of memory that DOS grants the data area, from the start of the
  // program's fixed data (function 4Ah's view); at most 64 KiB count.
  virtual std::uint32_t GrantedDataBytes() = 0;
  // Function 4Ch. Does not return: it ends the process, or throws
  // ProcessEnded where a caller takes control back.
  [[noreturn]] virtual void Terminate(std::uint8_t return_code) = 0;
};

}  // namespace trovelin

#endif  // TROVELIN_PLATFORM_DOS_H_
