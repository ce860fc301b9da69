/*
 * Plays a DOS machine in memory, so that a program written against the Dos interface can run in a
 * test and meet failures on demand. A logged call starts in Begin, which adds its record and picks
 * an injected fault; it then looks up a handle or a path and usually ends in Succeed, Refuse or
 * MeetDeviceFailure, which complete the record. Directory entries share File objects with open
 * handles. The set-up methods change the same state without a log entry, and many throw
 * std::invalid_argument on a wrong path or name. Terminate ends a run by throwing ProcessEnded.
 */
#include "tests/support/simulated_dos.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <utility>

namespace trovelin {
namespace {

constexpr std::uint16_t kInvalidFunction = 1;
constexpr std::uint16_t kNotSameDevice = 17;
// DOS reports a device failure during the callback as 19 + the device code.
constexpr std::uint16_t kFirstDeviceExtendedError = 19;
// DOS keeps the numbers 0 to 4 for the standard handles. A limit of 8 handles therefore leaves 5,
// 6 and 7 for files.
constexpr DosHandle kFirstFileHandle = 5;
// DOS takes the byte count of a read or write in a 16-bit register, so Read and Write cut larger
// requests to 65535 bytes.
constexpr std::size_t kMostBytesPerCall = 0xFFFF;
constexpr std::uint16_t kConsoleInputInformation = kDeviceIsCharacterDevice | kDeviceIsConsoleInput;
constexpr std::uint16_t kConsoleOutputInformation =
    kDeviceIsCharacterDevice | kDeviceIsConsoleOutput;
constexpr char kConsoleName[] = "CON";

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = Upper(c);
  return upper;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The last name of `path`, upper-cased, without any drive prefix.
std::string LastName(std::string_view path) {
  // The drive prefix goes first, because "C:tmpaddr.txt" has no separator to cut at. It gives
  // "TMPADDR.TXT", as "C:\work\tmpaddr.txt" does.
  if (path.size() >= 2 && path[1] == ':') path.remove_prefix(2);
  const std::size_t cut = path.find_last_of("\\/");
  if (cut != std::string_view::npos) path.remove_prefix(cut + 1);
  return UpperCase(path);
}

// `file` is upper case; empty matches everything.
bool MatchesFile(const DosCallRecord& record, std::string_view file) {
  if (file.empty()) return true;
  if (LastName(record.path) == file) return true;
  // Calls with two paths, such as Replace and Link, match by either name, so a fault set for the
  // target of a Replace strikes it too.
  return !record.other_path.empty() && LastName(record.other_path) == file;
}

// Starts a record with what is known before the call runs; results are filled in later through
// RecordOf. Handle calls pass the path stored with the handle, which lets faults and counts select
// them by file name.
DosCallRecord Record(DosCall call, std::string path = {}, DosHandle handle = 0) {
  DosCallRecord record;
  record.call = call;
  record.path = std::move(path);
  record.handle = handle;
  return record;
}

CriticalError NotReady() { return {device_error::kNotReady, true, 0}; }
CriticalError WriteProtected() { return {device_error::kWriteProtected, true, 0}; }

// Builds the exception and leaves the throw to the caller. It marks a mistake in a test's set-up,
// as opposed to a DOS error, which the simulated calls give back as a result.
std::invalid_argument SetUpError(std::string_view what, std::string_view path) {
  return std::invalid_argument("SimulatedDos: " + std::string(what) + ": " + std::string(path));
}

}  // namespace

std::string_view DosCallName(DosCall call) {
  switch (call) {
    case DosCall::kOpen: return "Open";
    case DosCall::kCreate: return "Create";
    case DosCall::kCreateNew: return "CreateNew";
    case DosCall::kClose: return "Close";
    case DosCall::kRead: return "Read";
    case DosCall::kWrite: return "Write";
    case DosCall::kMoveFilePointer: return "MoveFilePointer";
    case DosCall::kGetDeviceInformation: return "GetDeviceInformation";
    case DosCall::kSetDeviceInformation: return "SetDeviceInformation";
    case DosCall::kCurrentDrive: return "CurrentDrive";
    case DosCall::kCurrentDirectory: return "CurrentDirectory";
    case DosCall::kExtendedError: return "ExtendedError";
    case DosCall::kDiskReset: return "DiskReset";
    case DosCall::kCommit: return "Commit";
    case DosCall::kCopyAccessRights: return "CopyAccessRights";
    case DosCall::kReplace: return "Replace";
    case DosCall::kLink: return "Link";
    case DosCall::kDelete: return "Delete";
    case DosCall::kCommitDirectory: return "CommitDirectory";
    case DosCall::kConsoleOutput: return "ConsoleOutput";
    case DosCall::kFlushAndReadKey: return "FlushAndReadKey";
    case DosCall::kBreakCheck: return "BreakCheck";
    case DosCall::kSetBreakCheck: return "SetBreakCheck";
    case DosCall::kVersion: return "Version";
    case DosCall::kTerminate: return "Terminate";
    case DosCall::kFinalPath: return "FinalPath";
    case DosCall::kEnvironment: return "Environment";
    case DosCall::kGrantedDataBytes: return "GrantedDataBytes";
    case DosCall::kSetCriticalErrorHandler: return "SetCriticalErrorHandler";
    case DosCall::kPathFacts: return "PathFacts";
    case DosCall::kHandleFacts: return "HandleFacts";
    case DosCall::kNarrowAccessRights: return "NarrowAccessRights";
    case DosCall::kLockFolder: return "LockFolder";
    case DosCall::kUnlockFolders: return "UnlockFolders";
  }
  return "?";
}

DosFailure DosFailure::Refusal(std::uint16_t code, std::uint16_t extended) {
  DosFailure failure;
  failure.kind = Kind::kRefusal;
  failure.code = code;
  // Without an extended code the plain one serves for both: after Refusal(5), ExtendedError
  // answers 5 as well.
  failure.extended = extended == 0 ? code : extended;
  return failure;
}

DosFailure DosFailure::ShortWrite(std::size_t bytes_written) {
  DosFailure failure;
  failure.kind = Kind::kShortWrite;
  failure.bytes_written = bytes_written;
  return failure;
}

DosFailure DosFailure::Critical(std::uint8_t device_code, bool disk_failure,
                                std::uint16_t device_attributes) {
  DosFailure failure;
  failure.kind = Kind::kCritical;
  failure.critical = {device_code, disk_failure, device_attributes};
  return failure;
}

SimulatedDos::SimulatedDos() {
  // The standard handles are put in directly and not through AddHandle, because that method
  // numbers from kFirstFileHandle.
  drives_.emplace('C', Drive{});
  for (DosHandle number = 0; number <= kStandardError; ++number) {
    OpenHandle console;
    console.kind = HandleKind::kConsole;
    console.path = kConsoleName;
    console.access = DosAccess::kReadWrite;
    console.device_information =
        number == kStandardInput ? kConsoleInputInformation : kConsoleOutputInformation;
    console.serial = next_serial_++;
    handles_.emplace(number, std::move(console));
  }
}

SimulatedDos::~SimulatedDos() = default;

// ---- Call bookkeeping ---------------------------------------------------

SimulatedDos::CallStart SimulatedDos::Begin(DosCallRecord record) {
  // Enters a call in the log before it has any effect, so that a call that fails or throws is
  // logged too. The index and the log generation are remembered instead of a pointer, because
  // calls made by a critical error handler or an observer can move or clear the log meanwhile.
  CallStart start;
  start.log_generation = log_generation_;
  start.index = calls_.size();

  // Faults set for a position in the log are taken first and used up. The index is that of the
  // record about to be added, so 0 is the first call since the log was last cleared.
  if (auto at = faults_at_.find(start.index); at != faults_at_.end()) {
    start.fault = at->second;
    faults_at_.erase(at);
  }
  for (auto it = faults_.begin(); it != faults_.end();) {
    // Each matching call counts the fault down; the short-circuit leaves faults for other calls or
    // files untouched. A fault for occurrence 3 goes to 2, to 1 and strikes on reaching 0, at the
    // third match. When two come due on the same call, the first found is used and the other is
    // dropped with it.
    if (it->call == record.call && MatchesFile(record, it->file) && --it->remaining == 0) {
      if (!start.fault) start.fault = it->failure;
      it = faults_.erase(it);
    } else {
      ++it;
    }
  }
  // Terminate has to throw ProcessEnded and SetCriticalErrorHandler has no way to report, so
  // neither takes a fault, and a short write has a meaning for Write alone. The fault is used up
  // all the same.
  const bool immune =
      record.call == DosCall::kTerminate || record.call == DosCall::kSetCriticalErrorHandler;
  const bool short_write_elsewhere = start.fault &&
                                     start.fault->kind == DosFailure::Kind::kShortWrite &&
                                     record.call != DosCall::kWrite;
  if (immune || short_write_elsewhere) start.fault.reset();
  if (start.fault) record.faulted = true;
  calls_.push_back(std::move(record));
  // The observer runs when the record is in the log and the call has changed nothing yet, so it
  // sees the state that the call is about to meet.
  if (call_observer_) call_observer_(calls_.back());
  return start;
}

void SimulatedDos::SetCallObserver(std::function<void(const DosCallRecord&)> observer) {
  call_observer_ = std::move(observer);
}

// The record of a call under way; null once the log has been cleared.
DosCallRecord* SimulatedDos::RecordOf(const CallStart& call) {
  // Without the generation, a call that was under way when the log was cleared would write its
  // result into a later call's record at the same index. The pointer holds until the next call is
  // logged, so it is fetched anew for each use.
  if (call.log_generation != log_generation_ || call.index >= calls_.size()) return nullptr;
  return &calls_[call.index];
}

DosResult SimulatedDos::Succeed(const CallStart& call, std::uint32_t value) {
  // The record keeps 32 bits, while the result carries the low 16: a file position of 70000 is
  // logged whole but would come back as 4464. MoveFilePointer therefore returns a DosSeekResult of
  // its own.
  if (DosCallRecord* record = RecordOf(call)) record->value = value;
  return DosResult::Ok(static_cast<std::uint16_t>(value));
}

DosResult SimulatedDos::Refuse(const CallStart& call, std::uint16_t code, std::uint16_t extended) {
  // code is what the call returns, extended what ExtendedError tells afterwards; 0 means that both
  // are the same. A sharing violation, for instance, is returned as access denied and shows in the
  // extended error.
  extended_error_ = extended == 0 ? code : extended;
  failure_reason_ = "DOS error " + std::to_string(extended_error_);
  if (DosCallRecord* record = RecordOf(call)) {
    record->failed = true;
    record->error = code;
  }
  return DosResult::Refused(code);
}

// Fixes the extended error that the handler will see, in place of the one MeetDeviceFailure works
// out from the device code.
DosFailure DosFailure::CriticalWithExtended(std::uint8_t device_code, std::uint16_t extended) {
  DosFailure failure = Critical(device_code);
  failure.extended = extended;
  return failure;
}

DosResult SimulatedDos::MeetDeviceFailure(const CallStart& call, const CriticalError& error,
                                          std::uint16_t extended) {
  // The record is marked before the handler runs, because a handler may throw and then nothing
  // below is reached.
  if (DosCallRecord* record = RecordOf(call)) {
    record->failed = true;
    record->error = dos_error::kGeneralFailure;
  }
  critical_errors_.push_back(error);
  failure_reason_ = "device error " + std::to_string(error.code);
  // While the handler runs, ExtendedError gives the device failure: a device code of 2 becomes 19
  // + 2 = 21. Once the handler has returned, Refuse below replaces it by kFailOnCriticalError.
  extended_error_ =
      extended != 0 ? extended : static_cast<std::uint16_t>(kFirstDeviceExtendedError + error.code);
  // A copy, so that a handler that installs another one keeps running.
  const CriticalErrorHandler handler = critical_handler_;
  if (handler) handler(error);
  return Refuse(call, dos_error::kGeneralFailure, dos_error::kFailOnCriticalError);
}

DosResult SimulatedDos::Inject(const CallStart& call, const DosFailure& failure) {
  // Refusals and device failures arrive here. Write deals with a short write itself, and Begin
  // drops one that meets another call.
  if (failure.kind == DosFailure::Kind::kCritical) {
    return MeetDeviceFailure(call, failure.critical, failure.extended);
  }
  return Refuse(call, failure.code, failure.extended);
}

void SimulatedDos::SufferUnreported(const CallStart& call) {
  // Serves the calls that have no way to report an error. A critical failure still runs the
  // handler, which may throw; another kind of fault cannot show at all, so its mark in the record
  // is taken back.
  if (!call.fault || call.fault->kind != DosFailure::Kind::kCritical) {
    if (DosCallRecord* record = RecordOf(call)) record->faulted = false;
    return;
  }
  const std::uint16_t extended_before = extended_error_;
  MeetDeviceFailure(call, call.fault->critical, call.fault->extended);
  // The handler returned: the call answers as it would have.
  extended_error_ = extended_before;
  // failed and error are cleared, while faulted stays set and the error stays in critical_errors_,
  // so a test can still see that the failure took place.
  if (DosCallRecord* record = RecordOf(call)) {
    record->failed = false;
    record->error = 0;
  }
}

// ---- Paths --------------------------------------------------------------

SimulatedDos::ParsedPath SimulatedDos::Parse(std::string_view path) const {
  // Turns a path into a drive and upper-case names from the root, without looking at files. With
  // SUB as the current directory of C, "C:a.txt" gives SUB and A.TXT, while "C:\a.txt" gives A.TXT
  // alone.
  ParsedPath parsed;
  std::string_view rest = path;
  if (rest.size() >= 2 && rest[1] == ':') {
    parsed.drive = Upper(rest[0]);
    rest.remove_prefix(2);
  } else {
    parsed.drive = current_drive_;
  }
  if (rest.empty() || !IsSeparator(rest[0])) {
    // Each drive has a current directory of its own. A drive that is not there adds no names;
    // Locate then answers with a null drive.
    if (auto drive = drives_.find(parsed.drive); drive != drives_.end()) {
      parsed.names = drive->second.current;
    }
  }
  while (!rest.empty()) {
    std::size_t cut = 0;
    while (cut < rest.size() && !IsSeparator(rest[cut])) ++cut;
    const std::string_view name = rest.substr(0, cut);
    // The separator goes with the name. The last name may have none behind it, and removing one
    // byte more would pass the end of the view.
    rest.remove_prefix(cut < rest.size() ? cut + 1 : cut);
    // Empty names come from doubled or trailing separators, so "C:\SUB\" means the same as
    // "C:\SUB".
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (parsed.names.empty()) {
        // A ".." at the root is remembered and the rest is still parsed. Locate finds nothing for
        // such a path, and MakeDirectory and PutFile throw.
        parsed.escapes_root = true;
      } else {
        parsed.names.pop_back();
      }
      continue;
    }
    parsed.names.push_back(UpperCase(name));
  }
  return parsed;
}

SimulatedDos::Drive* SimulatedDos::FindDrive(char letter) {
  auto it = drives_.find(Upper(letter));
  return it == drives_.end() ? nullptr : &it->second;
}

// Resolves a path to what the calls need to tell their errors apart: drive is null for an unknown
// drive, found_directory is false when a directory on the way is missing, and entry is null with
// found_directory true when the last name is free. The pointers lead into the live tree, so they
// must not be used once the entry has been erased.
SimulatedDos::Target SimulatedDos::Locate(std::string_view path) {
  const ParsedPath parsed = Parse(path);
  Target target;
  if (!parsed.names.empty()) {
    const std::string& last = parsed.names.back();
    // Devices are looked for before drive and directories and without the extension, as in DOS:
    // with a device LPT1 added, "C:\none\lpt1.txt" is that device even if there is no directory
    // NONE.
    const std::string base = last.substr(0, last.find('.'));
    if (devices_.count(base) != 0) {
      target.device = base;
      return target;
    }
  }
  target.drive = FindDrive(parsed.drive);
  if (target.drive == nullptr || parsed.escapes_root) return target;
  // The root has neither an entry nor a parent here, so callers must ask for is_root before they
  // use either.
  if (parsed.names.empty()) {
    target.found_directory = true;
    target.is_root = true;
    return target;
  }
  Directory* directory = &target.drive->root;
  // Stops before the last name, which may be missing without making the directory unknown. A file
  // in the middle of the path counts as a missing directory.
  for (std::size_t i = 0; i + 1 < parsed.names.size(); ++i) {
    auto it = directory->entries.find(parsed.names[i]);
    if (it == directory->entries.end() || !it->second.directory) return target;
    directory = it->second.directory.get();
  }
  target.found_directory = true;
  target.parent = directory;
  target.name = parsed.names.back();
  if (auto it = directory->entries.find(target.name); it != directory->entries.end()) {
    target.entry = &it->second;
  }
  return target;
}

// Locate changes nothing; the set-up queries share it.
SimulatedDos::Target SimulatedDos::LocateForSetUp(std::string_view path) const {
  return const_cast<SimulatedDos*>(this)->Locate(path);
}

SimulatedDos::Directory& SimulatedDos::MakeDirectories(Drive& drive,
                                                       const std::vector<std::string>& names,
                                                       std::size_t count) {
  // Makes the first `count` names below the root and leaves existing directories with their
  // contents. PutFile passes one less than the number of names, so that the last is left for the
  // file.
  Directory* directory = &drive.root;
  for (std::size_t i = 0; i < count; ++i) {
    Entry& entry = directory->entries[names[i]];
    if (entry.file) throw SetUpError("a file stands where a directory must be", names[i]);
    if (!entry.directory) entry.directory = std::make_unique<Directory>();
    directory = entry.directory.get();
  }
  return *directory;
}

SimulatedDos::File& SimulatedDos::FileForSetUp(std::string_view path) const {
  const Target target = LocateForSetUp(path);
  // A directory, a device or a free name throws here, so the callers can use the reference without
  // a test.
  if (target.entry == nullptr || !target.entry->file) throw SetUpError("no such file", path);
  return *target.entry->file;
}

SimulatedDos::Device& SimulatedDos::DeviceForSetUp(std::string_view name) const {
  auto it = devices_.find(UpperCase(name));
  if (it == devices_.end()) throw SetUpError("no such device", name);
  return const_cast<Device&>(it->second);
}

SimulatedDos::Drive& SimulatedDos::DriveForSetUp(char letter) {
  Drive* drive = FindDrive(letter);
  if (drive == nullptr) throw SetUpError("no such drive", std::string(1, letter));
  return *drive;
}

// ---- Handles ------------------------------------------------------------

SimulatedDos::OpenHandle* SimulatedDos::FindHandle(DosHandle handle) {
  auto it = handles_.find(handle);
  return it == handles_.end() ? nullptr : &it->second;
}

std::string SimulatedDos::HandlePath(DosHandle handle) {
  const OpenHandle* open = FindHandle(handle);
  return open == nullptr ? std::string() : open->path;
}

DosResult SimulatedDos::AddHandle(const CallStart& call, OpenHandle handle) {
  // Gives out the lowest free number, as DOS does, so the number of a closed file comes back with
  // a later open. The fresh serial tells the two uses apart, and ReleaseHandle depends on it.
  for (std::size_t number = kFirstFileHandle; number < handle_limit_; ++number) {
    const auto free = static_cast<DosHandle>(number);
    if (handles_.count(free) != 0) continue;
    handle.serial = next_serial_++;
    handles_.emplace(free, std::move(handle));
    if (DosCallRecord* record = RecordOf(call)) record->handle = free;
    return Succeed(call, free);
  }
  return Refuse(call, dos_error::kTooManyOpenFiles);
}

// Every handle the limit allows is taken (the standard ones count).
bool SimulatedDos::HandlesExhausted() const {
  // With a limit of 8 and three files open, 5 + 3 >= 8 and the next open is refused. OpenFile and
  // CreateFile ask this before they act, so that a Create without a free handle neither empties
  // nor makes a file.
  return kFirstFileHandle + static_cast<std::size_t>(OpenHandleCount()) >= handle_limit_;
}

void SimulatedDos::ReleaseHandle(DosHandle handle, std::uint64_t serial) {
  // Erases the handle only if it is still the one the caller saw. A critical error handler can run
  // within Close, and it may have closed the handle and opened another under the same number; that
  // one must stay.
  auto it = handles_.find(handle);
  if (it != handles_.end() && it->second.serial == serial) handles_.erase(it);
}

// A file, or a standard handle that has been redirected to one.
bool SimulatedDos::IsFileLike(const OpenHandle& handle, DosHandle number) const {
  // Standard error is not redirected here: like standard input and output on the console, it
  // answers as a device.
  if (handle.kind == HandleKind::kFile) return true;
  if (handle.kind != HandleKind::kConsole) return false;
  if (number == kStandardInput) return !standard_input_is_console_;
  if (number == kStandardOutput) return !standard_output_is_console_;
  return false;
}

// Writes at the handle's position within the drive's room; the count
// written.
std::size_t SimulatedDos::WriteToFile(OpenHandle& handle, std::span<const std::uint8_t> bytes) {
  // Room is charged for growth, not for bytes written over existing ones. With 100 bytes in the
  // file, 10 of room and the position at 105, a write of 20 gets 110 - 105 = 5 bytes, and the room
  // drops to 0, because the gap from 100 to 105 takes room too.
  Drive& drive = *FindDrive(handle.drive);
  std::string& data = handle.file->bytes;
  const std::uint64_t size = data.size();
  const std::uint64_t position = handle.position;
  std::uint64_t count = bytes.size();
  if (drive.room && position + count > size) {
    const std::uint64_t furthest = size + *drive.room;
    // Nothing fits when the position is at or past the furthest byte that the room allows; the
    // comparison also keeps the unsigned subtraction from wrapping round.
    count = furthest > position ? std::min(count, furthest - position) : 0;
  }
  // Returns before the resize, so a write of no byte does not fill the gap up to the position.
  if (count == 0) return 0;
  const std::uint64_t end = position + count;
  if (end > size) {
    if (drive.room) *drive.room -= end - size;
    data.resize(static_cast<std::size_t>(end), '\0');
  }
  std::copy_n(bytes.begin(), static_cast<std::size_t>(count),
              data.begin() + static_cast<std::ptrdiff_t>(position));
  handle.position = static_cast<std::uint32_t>(end);
  return static_cast<std::size_t>(count);
}

// Sets the file's length to the handle's position.
void SimulatedDos::CutFile(OpenHandle& handle) {
  // Works in both directions: a shorter length gives room back, a longer one is filled with zeros
  // as far as the room goes. With 100 bytes, 10 of room and the position at 150, the file ends at
  // 110 and the position stays at 150.
  Drive& drive = *FindDrive(handle.drive);
  std::string& data = handle.file->bytes;
  std::uint64_t length = handle.position;
  if (length < data.size()) {
    if (drive.room) *drive.room += data.size() - length;
  } else if (drive.room) {
    length = std::min<std::uint64_t>(length, data.size() + *drive.room);
    *drive.room -= length - data.size();
  }
  data.resize(static_cast<std::size_t>(length), '\0');
}

// ---- The Dos interface --------------------------------------------------

DosVersion SimulatedDos::Version() {
  const CallStart call = Begin(Record(DosCall::kVersion));
  SufferUnreported(call);
  if (DosCallRecord* record = RecordOf(call)) {
    // The major number goes into the high byte: 3.30 is logged as 3 * 256 + 30 = 798.
    record->value = static_cast<std::uint32_t>(version_.major << 8 | version_.minor);
  }
  return version_;
}

DosResult SimulatedDos::Open(std::string_view path, DosAccess access) {
  return OpenFile(path, access, true);
}

DosResult SimulatedDos::OpenWithoutLinks(std::string_view path, DosAccess access) {
  return OpenFile(path, access, false);
}

DosResult SimulatedDos::OpenFile(std::string_view path, DosAccess access, bool follow_links) {
  // The tests go from the outside in: free handles, device, drive, directory, name, attributes,
  // write protection. The first that applies decides the error, so their order is part of the
  // behaviour. Write protection matters only when the access asks for writing.
  const CallStart call = Begin(Record(DosCall::kOpen, std::string(path)));
  if (call.fault) return Inject(call, *call.fault);
  if (HandlesExhausted()) return Refuse(call, dos_error::kTooManyOpenFiles);
  const Target target = Locate(path);
  OpenHandle opened;
  opened.path = std::string(path);
  opened.access = access;
  // A device needs no drive or directory. Its handle gets no file and no drive, so code that uses
  // those members must test for HandleKind::kFile first.
  if (!target.device.empty()) {
    opened.kind = HandleKind::kDevice;
    opened.device = target.device;
    opened.device_information = kDeviceIsCharacterDevice;
    return AddHandle(call, std::move(opened));
  }
  if (target.drive == nullptr) return Refuse(call, dos_error::kPathNotFound);
  if (target.drive->not_ready) return MeetDeviceFailure(call, NotReady());
  if (!target.found_directory) return Refuse(call, dos_error::kPathNotFound);
  if (target.is_root || (target.entry != nullptr && target.entry->directory)) {
    return Refuse(call, dos_error::kAccessDenied);
  }
  if (target.entry == nullptr) return Refuse(call, dos_error::kFileNotFound);
  const File& file = *target.entry->file;
  // A symbolic link is kept as a File of that kind which holds the bytes itself, so following it
  // needs no second lookup. Without following, the opening is refused.
  if (!follow_links && file.kind == FileKind::kSymbolicLink) {
    return Refuse(call, dos_error::kAccessDenied);
  }
  const bool writes = access != DosAccess::kRead;
  if (writes && file.read_only) return Refuse(call, dos_error::kAccessDenied);
  if (file.sharing_violation) {
    return Refuse(call, dos_error::kAccessDenied, dos_error::kSharingViolation);
  }
  if (writes && target.drive->write_protected) return MeetDeviceFailure(call, WriteProtected());
  opened.kind = HandleKind::kFile;
  // The handle shares the File with the directory entry, so the bytes stay reachable through it
  // after the name has been deleted or replaced.
  opened.file = target.entry->file;
  opened.drive = Parse(path).drive;
  return AddHandle(call, std::move(opened));
}

DosResult SimulatedDos::Create(std::string_view path) { return CreateFile(path, DosCall::kCreate); }

// CreateNew, CreateNewLike and CreatePrivate are logged as the same call, so faults and counts for
// kCreateNew cover them together. The simulation does not look at the model given to
// CreateNewLike.
DosResult SimulatedDos::CreateNew(std::string_view path) {
  return CreateFile(path, DosCall::kCreateNew);
}

DosResult SimulatedDos::CreateNewLike(std::string_view path, std::string_view) {
  return CreateFile(path, DosCall::kCreateNew);
}

DosResult SimulatedDos::CreatePrivate(std::string_view path) {
  return CreateFile(path, DosCall::kCreateNew);
}

// Files are compared by their shared File, so handles opened through two names of one file match.
// Console handles match one another whatever their numbers, and a handle that is not open matches
// nothing, not even itself.
bool SimulatedDos::SameFile(DosHandle a, DosHandle b) {
  const OpenHandle* first = FindHandle(a);
  const OpenHandle* second = FindHandle(b);
  if (first == nullptr || second == nullptr || first->kind != second->kind) return false;
  switch (first->kind) {
    case HandleKind::kFile: return first->file == second->file;
    case HandleKind::kDevice: return first->device == second->device;
    case HandleKind::kConsole: return true;
  }
  return false;
}

std::string SimulatedDos::UserName(std::uint32_t user) { return "user " + std::to_string(user); }

std::uint32_t SimulatedDos::RunningUser() { return running_user_; }

// Gives the link itself first, then the further links set by the test. If not set, the link's
// owner is that of the file and its folder's owner is the running user; owner 0 counts as the
// administrator. Anything but a symbolic link gives an empty list.
std::vector<LinkOnTheWay> SimulatedDos::LinksOnTheWay(std::string_view path) {
  const Target target = Locate(path);
  if (target.entry == nullptr || !target.entry->file) return {};
  const File& file = *target.entry->file;
  if (file.kind != FileKind::kSymbolicLink) return {};
  const std::uint32_t owner = file.link_owner.value_or(file.owner);
  std::vector<LinkOnTheWay> links = {
      {.path = std::string(path),
       .owner = owner,
       .folder_owner = file.link_folder_owner.value_or(running_user_),
       .by_administrator = owner == 0}};
  links.insert(links.end(), file.further_links.begin(), file.further_links.end());
  return links;
}

std::size_t SimulatedDos::MaxPathLength() { return 128; }

std::string SimulatedDos::FolderKey(std::string_view path) const {
  // Names the directory of a file by its drive and upper-case names, leaving out the last name:
  // "C:\sub\a.txt" gives "C:\SUB", and a file in the root gives "C:". An empty path is read as
  // some file in the current directory, for which X stands.
  const ParsedPath parsed = Parse(path.empty() ? std::string_view("X") : path);
  std::string key(1, parsed.drive);
  key += ":";
  for (std::size_t i = 0; i + 1 < parsed.names.size(); ++i) key += "\\" + parsed.names[i];
  return key;
}

std::optional<FileFacts> SimulatedDos::FactsOf(const OpenHandle& handle) const {
  FileFacts facts;
  if (handle.kind != HandleKind::kFile) {
    facts.kind = FileKind::kCharacterDevice;
    return facts;
  }
  // An open handle is on the file behind a link and not on the link, so the kind is given as
  // regular.
  facts.kind =
      handle.file->kind == FileKind::kSymbolicLink ? FileKind::kRegular : handle.file->kind;
  facts.links = handle.file->links;
  facts.owner = handle.file->owner;
  facts.size = handle.file->bytes.size();
  facts.volume = static_cast<unsigned char>(handle.drive);
  // The address of the File serves as the serial: hard links share it, while two files that exist
  // at the same time differ.
  facts.serial = reinterpret_cast<std::uintptr_t>(handle.file.get());
  return facts;
}

std::optional<FileFacts> SimulatedDos::PathFacts(std::string_view path, bool follow_links) {
  const CallStart call = Begin(Record(DosCall::kPathFacts, std::string(path)));
  // Inject is called for its effects, the error state and the critical error handler; the missing
  // value is what tells the caller of the failure.
  if (call.fault) {
    Inject(call, *call.fault);
    return std::nullopt;
  }
  const Target target = Locate(path);
  FileFacts facts;
  if (!target.device.empty()) {
    facts.kind = FileKind::kCharacterDevice;
    return facts;
  }
  if (target.drive == nullptr || !target.found_directory) return std::nullopt;
  if (target.is_root || (target.entry != nullptr && target.entry->directory)) {
    facts.kind = FileKind::kDirectory;
    return facts;
  }
  if (target.entry == nullptr) return std::nullopt;
  const File& file = *target.entry->file;
  facts.kind = file.kind;
  facts.owner = file.owner;
  if (file.kind == FileKind::kSymbolicLink) {
    // When followed, a link looks like a regular file with the file's owner. Otherwise it keeps
    // the kind of a link, and has the link's own owner if one was set.
    if (follow_links) facts.kind = FileKind::kRegular;
    else if (file.link_owner) facts.owner = *file.link_owner;
  }
  facts.links = file.links;
  facts.size = file.bytes.size();
  facts.volume = static_cast<unsigned char>(Parse(path).drive);
  facts.serial = reinterpret_cast<std::uintptr_t>(target.entry->file.get());
  return facts;
}

std::optional<FileFacts> SimulatedDos::HandleFacts(DosHandle handle) {
  const CallStart call = Begin(Record(DosCall::kHandleFacts, HandlePath(handle), handle));
  if (call.fault) {
    Inject(call, *call.fault);
    return std::nullopt;
  }
  const OpenHandle* open = FindHandle(handle);
  if (open == nullptr) return std::nullopt;
  return FactsOf(*open);
}

DosResult SimulatedDos::NarrowAccessRights(DosHandle handle, std::string_view model) {
  // The model goes into other_path, so that faults and counts can select the call by it. No rights
  // are kept here, so an open handle is all that success needs.
  DosCallRecord record = Record(DosCall::kNarrowAccessRights, HandlePath(handle), handle);
  record.other_path = std::string(model);
  const CallStart call = Begin(std::move(record));
  if (call.fault) return Inject(call, *call.fault);
  if (FindHandle(handle) == nullptr) return Refuse(call, dos_error::kInvalidHandle);
  return Succeed(call, 0);
}

FolderLock SimulatedDos::LockFolder(std::string_view path) {
  const CallStart call = Begin(Record(DosCall::kLockFolder, std::string(path)));
  FolderLock lock;
  if (call.fault) {
    Inject(call, *call.fault);
    // An injected refusal with access denied stands for a lock that may not be taken; any other
    // fault, a device failure included, gives kUnavailable.
    const bool refused = call.fault->kind == DosFailure::Kind::kRefusal &&
                         call.fault->code == dos_error::kAccessDenied;
    lock.state = refused ? FolderLock::State::kRefused : FolderLock::State::kUnavailable;
    lock.reason = refused ? "DOS error 5" : "injected";
    return lock;
  }
  const std::string key = FolderKey(path);
  if (std::find(folders_held_by_another_.begin(), folders_held_by_another_.end(), key) !=
      folders_held_by_another_.end()) {
    // A folder held by another is an answer and not an error: the record is not marked as failed,
    // and ExtendedError keeps its value.
    lock.state = FolderLock::State::kHeld;
    return lock;
  }
  // Locking a folder again succeeds and adds no second entry, so LockedFolders lists it once.
  if (std::find(locked_folders_.begin(), locked_folders_.end(), key) == locked_folders_.end()) {
    locked_folders_.push_back(key);
  }
  return lock;
}

void SimulatedDos::UnlockFolders() {
  Begin(Record(DosCall::kUnlockFolders));
  locked_folders_.clear();
}

void SimulatedDos::SetFileKind(std::string_view path, FileKind kind) {
  FileForSetUp(path).kind = kind;
}

void SimulatedDos::LinkFile(std::string_view existing, std::string_view link) {
  const Target source = LocateForSetUp(existing);
  if (source.entry == nullptr || !source.entry->file) throw SetUpError("no such file", existing);
  const Target target = LocateForSetUp(link);
  if (target.drive == nullptr || !target.found_directory || target.is_root ||
      target.entry != nullptr || !target.device.empty()) {
    throw SetUpError("no new name in an existing directory", link);
  }
  // Both names share one File, so bytes, attributes and the link count are common to them.
  ++source.entry->file->links;
  Entry entry;
  entry.file = source.entry->file;
  target.parent->entries.emplace(target.name, std::move(entry));
}

void SimulatedDos::SetLinkCount(std::string_view path, std::uint32_t links) {
  FileForSetUp(path).links = links;
}

void SimulatedDos::SetFileOwner(std::string_view path, std::uint32_t owner) {
  FileForSetUp(path).owner = owner;
}

void SimulatedDos::SetLinkOwner(std::string_view path, std::uint32_t owner) {
  FileForSetUp(path).link_owner = owner;
}

void SimulatedDos::SetLinkFolderOwner(std::string_view path, std::uint32_t owner) {
  FileForSetUp(path).link_folder_owner = owner;
}

void SimulatedDos::SetFurtherLinks(std::string_view path, std::vector<LinkOnTheWay> links) {
  FileForSetUp(path).further_links = std::move(links);
}

void SimulatedDos::SetRunningUser(std::uint32_t user) { running_user_ = user; }

void SimulatedDos::RemoveFile(std::string_view path) {
  const Target target = LocateForSetUp(path);
  if (target.entry == nullptr || !target.entry->file) throw SetUpError("no such file", path);
  --target.entry->file->links;
  // Kept aside, so that no file made later takes its identity.
  removed_files_.push_back(target.entry->file);
  target.parent->entries.erase(target.name);
}

void SimulatedDos::SetFolderHeldByAnother(std::string_view directory, bool on) {
  // The key of a file in it is the key of the directory.
  const std::string key = FolderKey(std::string(directory) + "\\X");
  auto& held = folders_held_by_another_;
  // The key is taken out in both cases, so switching on twice still leaves one entry, and
  // switching off removes it.
  held.erase(std::remove(held.begin(), held.end(), key), held.end());
  if (on) held.push_back(key);
}

std::vector<std::string> SimulatedDos::LockedFolders() const { return locked_folders_; }

DosResult SimulatedDos::CreateFile(std::string_view path, DosCall which) {
  const CallStart call = Begin(Record(which, std::string(path)));
  if (call.fault) return Inject(call, *call.fault);
  if (HandlesExhausted()) return Refuse(call, dos_error::kTooManyOpenFiles);
  const Target target = Locate(path);
  OpenHandle created;
  created.path = std::string(path);
  created.access = DosAccess::kReadWrite;
  if (!target.device.empty()) {
    created.kind = HandleKind::kDevice;
    created.device = target.device;
    created.device_information = kDeviceIsCharacterDevice;
    return AddHandle(call, std::move(created));
  }
  if (target.drive == nullptr) return Refuse(call, dos_error::kPathNotFound);
  // cppcheck-suppress constVariable ; the drive's room changes through it below
  Drive& drive = *target.drive;
  if (drive.not_ready) return MeetDeviceFailure(call, NotReady());
  if (!target.found_directory) return Refuse(call, dos_error::kPathNotFound);
  if (target.is_root) return Refuse(call, dos_error::kAccessDenied);
  // kCreateNew stops at an existing entry, a directory included, before attributes are looked at;
  // kCreate goes on and empties the file.
  if (target.entry != nullptr && which == DosCall::kCreateNew) {
    return Refuse(call, dos_error::kFileExists);
  }
  std::shared_ptr<File> file;
  if (target.entry != nullptr) {
    if (target.entry->directory || target.entry->file->read_only) {
      return Refuse(call, dos_error::kAccessDenied);
    }
    if (target.entry->file->sharing_violation) {
      return Refuse(call, dos_error::kAccessDenied, dos_error::kSharingViolation);
    }
    if (drive.write_protected) return MeetDeviceFailure(call, WriteProtected());
    // The File is kept and emptied, not replaced, so open handles and hard links that share it see
    // the change, and its owner and attributes stay.
    file = target.entry->file;
    if (drive.room) *drive.room += file->bytes.size();
    file->bytes.clear();
  } else {
    const Directory& parent = *target.parent;
    // The limit counts files and directories together. It matters for a new name alone; emptying
    // an existing file needs no further entry.
    if (parent.entry_limit && parent.entries.size() >= *parent.entry_limit) {
      return Refuse(call, dos_error::kAccessDenied, dos_error::kCannotMakeDirectoryEntry);
    }
    if (drive.write_protected) return MeetDeviceFailure(call, WriteProtected());
    file = std::make_shared<File>();
    target.parent->entries[target.name].file = file;
  }
  created.kind = HandleKind::kFile;
  created.file = std::move(file);
  created.drive = Parse(path).drive;
  return AddHandle(call, std::move(created));
}

DosResult SimulatedDos::Close(DosHandle handle) {
  const CallStart call = Begin(Record(DosCall::kClose, HandlePath(handle), handle));
  const OpenHandle* open = FindHandle(handle);
  if (call.fault) {
    // The serial is copied first, because a handler run by Inject can change the handle table,
    // after which `open` may no longer be valid. A close that fails still gives the handle up, so
    // the caller must not close it again.
    const std::optional<std::uint64_t> serial =
        open != nullptr ? std::optional<std::uint64_t>(open->serial) : std::nullopt;
    const DosResult failed = Inject(call, *call.fault);  // a throw leaves the handle open
    if (serial) ReleaseHandle(handle, *serial);
    return failed;
  }
  if (open == nullptr) return Refuse(call, dos_error::kInvalidHandle);
  const std::uint64_t serial = open->serial;
  if (open->kind == HandleKind::kFile && FindDrive(open->drive)->not_ready) {
    const DosResult failed = MeetDeviceFailure(call, NotReady());
    ReleaseHandle(handle, serial);
    return failed;
  }
  ReleaseHandle(handle, serial);
  return Succeed(call, 0);
}

DosResult SimulatedDos::Read(DosHandle handle, std::span<std::uint8_t> buffer) {
  DosCallRecord record = Record(DosCall::kRead, HandlePath(handle), handle);
  record.requested = buffer.size();
  const CallStart call = Begin(std::move(record));
  if (call.fault) return Inject(call, *call.fault);
  OpenHandle* open = FindHandle(handle);
  if (open == nullptr) return Refuse(call, dos_error::kInvalidHandle);
  if (open->access == DosAccess::kWrite) return Refuse(call, dos_error::kAccessDenied);

  const std::size_t wanted = std::min(buffer.size(), kMostBytesPerCall);
  std::string_view source;
  // The console and each device have one read position, shared by the handles on them, while a
  // file's position belongs to the handle. A null `next` marks the second case.
  std::size_t* next = nullptr;
  if (open->kind == HandleKind::kConsole) {
    source = standard_input_;
    next = &next_standard_input_;
  } else if (open->kind == HandleKind::kDevice) {
    Device& device = devices_.at(open->device);
    source = device.input;
    next = &device.next_input;
  } else {
    if (FindDrive(open->drive)->not_ready) return MeetDeviceFailure(call, NotReady());
    if (open->file->lock_violation) {
      return Refuse(call, dos_error::kAccessDenied, dos_error::kLockViolation);
    }
    source = open->file->bytes;
    next = nullptr;
  }
  const std::size_t from = next != nullptr ? *next : open->position;
  // At or past the end the count is 0. This is a successful read and the sign of the end of the
  // data, not an error.
  const std::size_t count = from < source.size() ? std::min(wanted, source.size() - from) : 0;
  if (count > 0) {
    std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(from), count, buffer.begin());
  }
  if (next != nullptr) {
    *next += count;
  } else {
    open->position = static_cast<std::uint32_t>(from + count);
  }
  if (DosCallRecord* done = RecordOf(call)) done->transferred = count;
  return Succeed(call, static_cast<std::uint32_t>(count));
}

std::string& SimulatedDos::SinkOf(const OpenHandle& open, DosHandle handle) {
  if (open.kind == HandleKind::kDevice) return devices_.at(open.device).output;
  // Console handles other than standard error share one text, so their output stands there in the
  // order of the calls.
  return handle == kStandardError ? standard_error_ : standard_output_;
}

DosResult SimulatedDos::Write(DosHandle handle, std::span<const std::uint8_t> bytes) {
  DosCallRecord record = Record(DosCall::kWrite, HandlePath(handle), handle);
  record.requested = bytes.size();
  const CallStart call = Begin(std::move(record));
  std::span<const std::uint8_t> allowed = bytes.first(std::min(bytes.size(), kMostBytesPerCall));
  if (call.fault) {
    if (call.fault->kind != DosFailure::Kind::kShortWrite) return Inject(call, *call.fault);
    // A short-write fault lowers the number of bytes that may be taken and lets the call go on, so
    // the tests below and the drive's room still apply: a fault of 100 on a write of 512 lets at
    // most 100 through.
    allowed = allowed.first(std::min(allowed.size(), call.fault->bytes_written));
  }
  OpenHandle* open = FindHandle(handle);
  if (open == nullptr) return Refuse(call, dos_error::kInvalidHandle);
  if (open->access == DosAccess::kRead) return Refuse(call, dos_error::kAccessDenied);

  std::size_t count = 0;
  if (open->kind == HandleKind::kConsole || open->kind == HandleKind::kDevice) {
    SinkOf(*open, handle).append(allowed.begin(), allowed.end());
    count = allowed.size();
  } else {
    const Drive& drive = *FindDrive(open->drive);
    if (drive.not_ready) return MeetDeviceFailure(call, NotReady());
    if (drive.write_protected) return MeetDeviceFailure(call, WriteProtected());
    if (open->file->lock_violation) {
      return Refuse(call, dos_error::kAccessDenied, dos_error::kLockViolation);
    }
    // As in DOS, a request of no byte sets the file's length to the position. `bytes` is tested
    // and not `allowed`, because a short write of 0 bytes must not cut the file.
    if (bytes.empty()) {
      CutFile(*open);
    } else {
      count = WriteToFile(*open, allowed);
      // A full disk is no error for a DOS write, just a smaller count, so the call succeeds and
      // callers have to compare the count. The reason is noted for FailureReason.
      if (count < bytes.size()) failure_reason_ = "short write";
    }
  }
  if (DosCallRecord* done = RecordOf(call)) done->transferred = count;
  return Succeed(call, static_cast<std::uint32_t>(count));
}

DosSeekResult SimulatedDos::MoveFilePointer(DosHandle handle, SeekOrigin origin,
                                            std::int32_t offset) {
  DosCallRecord record = Record(DosCall::kMoveFilePointer, HandlePath(handle), handle);
  record.origin = origin;
  record.offset = offset;
  const CallStart call = Begin(std::move(record));
  auto refused = [](const DosResult& result) { return DosSeekResult{true, 0, result.value}; };
  if (call.fault) return refused(Inject(call, *call.fault));
  OpenHandle* open = FindHandle(handle);
  if (open == nullptr) return refused(Refuse(call, dos_error::kInvalidHandle));
  // The console and devices have no position, so a move on them succeeds and answers 0.
  if (open->kind != HandleKind::kFile) {
    Succeed(call, 0);
    return DosSeekResult{false, 0, 0};
  }
  std::int64_t base = 0;
  if (origin == SeekOrigin::kCurrent) base = open->position;
  if (origin == SeekOrigin::kEnd) base = static_cast<std::int64_t>(open->file->bytes.size());
  // Computed in 64 bits, so that neither end wraps: in a file of 100 bytes, kEnd with -20 gives
  // 80. A position past the end is allowed and leaves the length alone; a negative one is refused,
  // and the handle stays where it was.
  const std::int64_t position = base + offset;
  if (position < 0 || position > std::numeric_limits<std::uint32_t>::max()) {
    return refused(Refuse(call, kInvalidFunction));
  }
  open->position = static_cast<std::uint32_t>(position);
  Succeed(call, open->position);
  return DosSeekResult{false, open->position, 0};
}

DosResult SimulatedDos::GetDeviceInformation(DosHandle handle) {
  const CallStart call = Begin(Record(DosCall::kGetDeviceInformation, HandlePath(handle), handle));
  if (call.fault) return Inject(call, *call.fault);
  const OpenHandle* open = FindHandle(handle);
  if (open == nullptr) return Refuse(call, dos_error::kInvalidHandle);
  if (open->kind == HandleKind::kFile) {
    // For a disk file the answer is the number of its drive, 0 for A and 2 for C, instead of
    // device bits.
    return Succeed(call, static_cast<std::uint32_t>(open->drive - 'A'));
  }
  if (IsFileLike(*open, handle)) {
    // A redirected standard handle has no drive of its own, so the current drive stands in for it.
    return Succeed(call, static_cast<std::uint32_t>(current_drive_ - 'A'));
  }
  return Succeed(call, open->device_information);
}

DosResult SimulatedDos::SetDeviceInformation(DosHandle handle, std::uint16_t information) {
  const CallStart call = Begin(Record(DosCall::kSetDeviceInformation, HandlePath(handle), handle));
  if (call.fault) return Inject(call, *call.fault);
  OpenHandle* open = FindHandle(handle);
  if (open == nullptr) return Refuse(call, dos_error::kInvalidHandle);
  // Settings are for devices, and the high byte must be zero. The device bit is put on again
  // below, so that a caller cannot turn a device into a file by leaving it out.
  if (IsFileLike(*open, handle) || (information & 0xFF00) != 0) {
    return Refuse(call, kInvalidFunction);
  }
  open->device_information = static_cast<std::uint16_t>(information | kDeviceIsCharacterDevice);
  return Succeed(call, open->device_information);
}

DosResult SimulatedDos::Commit(DosHandle handle) {
  const CallStart call = Begin(Record(DosCall::kCommit, HandlePath(handle), handle));
  if (call.fault) return Inject(call, *call.fault);
  const OpenHandle* open = FindHandle(handle);
  if (open == nullptr) return Refuse(call, dos_error::kInvalidHandle);
  if (open->kind == HandleKind::kFile && FindDrive(open->drive)->not_ready) {
    return MeetDeviceFailure(call, NotReady());
  }
  return Succeed(call, 0);
}

DosResult SimulatedDos::CopyAccessRights(std::string_view model, DosHandle handle) {
  DosCallRecord record = Record(DosCall::kCopyAccessRights, HandlePath(handle), handle);
  record.other_path = std::string(model);
  const CallStart call = Begin(std::move(record));
  if (call.fault) return Inject(call, *call.fault);
  OpenHandle* open = FindHandle(handle);
  if (open == nullptr) return Refuse(call, dos_error::kInvalidHandle);
  if (open->kind != HandleKind::kFile) return Refuse(call, dos_error::kAccessDenied);
  const Target source = Locate(model);
  if (!source.device.empty()) return Refuse(call, dos_error::kAccessDenied);
  if (source.drive == nullptr) return Refuse(call, dos_error::kPathNotFound);
  if (source.drive->not_ready) return MeetDeviceFailure(call, NotReady());
  if (!source.found_directory) return Refuse(call, dos_error::kPathNotFound);
  if (source.is_root || (source.entry != nullptr && source.entry->directory)) {
    return Refuse(call, dos_error::kAccessDenied);
  }
  if (source.entry == nullptr) return Refuse(call, dos_error::kFileNotFound);
  const Drive& drive = *FindDrive(open->drive);
  if (drive.not_ready) return MeetDeviceFailure(call, NotReady());
  if (drive.write_protected) return MeetDeviceFailure(call, WriteProtected());
  // The read-only mark is the one right that is copied. A handle that is already open for writing
  // goes on working, since the mark is tested at opening and not in Write.
  open->file->read_only = source.entry->file->read_only;
  return Succeed(call, 0);
}

std::optional<SimulatedDos::Refusal> SimulatedDos::ReplaceNameRefusal(const Target& source,
                                                                      const Target& target) {
  // Holds the refusals that follow from the names alone, with the source looked at before the
  // target. Once it has passed, source.entry is a file and target.entry is a file or null;
  // ReplaceFileRefusal relies on that and must come second.
  if (!source.found_directory) return Refusal{dos_error::kPathNotFound};
  if (source.is_root) return Refusal{dos_error::kAccessDenied};
  if (source.entry == nullptr) return Refusal{dos_error::kFileNotFound};
  if (source.entry->directory) return Refusal{dos_error::kAccessDenied};
  if (source.drive != target.drive) return Refusal{kNotSameDevice};
  if (!target.found_directory) return Refusal{dos_error::kPathNotFound};
  if (target.is_root || (target.entry != nullptr && target.entry->directory)) {
    return Refusal{dos_error::kAccessDenied};
  }
  return std::nullopt;
}

std::optional<SimulatedDos::Refusal> SimulatedDos::ReplaceFileRefusal(const Target& source,
                                                                      const Target& target) {
  if (target.entry != nullptr && target.entry->file->read_only) {
    return Refusal{dos_error::kAccessDenied};
  }
  if (source.entry->file->sharing_violation ||
      (target.entry != nullptr && target.entry->file->sharing_violation)) {
    return Refusal{dos_error::kAccessDenied, dos_error::kSharingViolation};
  }
  const Directory& parent = *target.parent;
  // A further entry is needed only when the file moves to a new name in another directory; within
  // one directory the old name makes way for the new one.
  if (target.entry == nullptr && target.parent != source.parent && parent.entry_limit &&
      parent.entries.size() >= *parent.entry_limit) {
    return Refusal{dos_error::kAccessDenied, dos_error::kCannotMakeDirectoryEntry};
  }
  return std::nullopt;
}

DosResult SimulatedDos::Replace(std::string_view from, std::string_view to) {
  DosCallRecord record = Record(DosCall::kReplace, std::string(from));
  record.other_path = std::string(to);
  const CallStart call = Begin(std::move(record));
  if (call.fault) return Inject(call, *call.fault);
  const Target source = Locate(from);
  const Target target = Locate(to);
  if (!source.device.empty() || !target.device.empty()) {
    return Refuse(call, dos_error::kAccessDenied);
  }
  if (source.drive == nullptr || target.drive == nullptr) {
    return Refuse(call, dos_error::kPathNotFound);
  }
  if (source.drive->not_ready || target.drive->not_ready) {
    return MeetDeviceFailure(call, NotReady());
  }
  if (const std::optional<Refusal> refusal = ReplaceNameRefusal(source, target)) {
    return Refuse(call, refusal->code, refusal->extended);
  }
  // A file replaced by itself must stop here: the steps below would fill the entry and then erase
  // it as the old name.
  if (target.entry == source.entry) return Succeed(call, 0);
  if (const std::optional<Refusal> refusal = ReplaceFileRefusal(source, target)) {
    return Refuse(call, refusal->code, refusal->extended);
  }
  // cppcheck-suppress constVariable ; the drive's room changes through it below
  Drive& drive = *source.drive;
  if (drive.write_protected) return MeetDeviceFailure(call, WriteProtected());

  std::shared_ptr<File> moving = source.entry->file;
  // A handle open on the file moved names it by its new name from now on.
  for (auto& [number, open] : handles_) {
    if (open.kind == HandleKind::kFile && open.file == moving) open.path = std::string(to);
  }
  if (target.entry != nullptr) {
    if (drive.room) *drive.room += target.entry->file->bytes.size();
    // The target's entry takes over the moved File. Handles open on the former one keep their
    // share of it and go on with the old bytes.
    target.entry->file = std::move(moving);
  } else {
    target.parent->entries[target.name].file = std::move(moving);
  }
  source.parent->entries.erase(source.name);
  // Nothing stands under the old name now, so the guard on it ends. The texts are compared as
  // given: another spelling of the same path would leave the guard in place.
  if (guarded_file_ == from) guarded_file_.clear();
  return Succeed(call, 0);
}

DosResult SimulatedDos::Link(std::string_view existing, std::string_view new_name) {
  DosCallRecord record = Record(DosCall::kLink, std::string(existing));
  record.other_path = std::string(new_name);
  const CallStart call = Begin(std::move(record));
  if (call.fault) return Inject(call, *call.fault);
  const Target source = Locate(existing);
  const Target target = Locate(new_name);
  if (!source.device.empty() || !target.device.empty()) {
    return Refuse(call, dos_error::kAccessDenied);
  }
  if (source.drive == nullptr || target.drive == nullptr || !target.found_directory) {
    return Refuse(call, dos_error::kPathNotFound);
  }
  if (source.drive->not_ready || target.drive->not_ready) {
    return MeetDeviceFailure(call, NotReady());
  }
  if (source.entry == nullptr) return Refuse(call, dos_error::kFileNotFound);
  if (source.entry->directory) return Refuse(call, dos_error::kAccessDenied);
  // Unlike Replace, Link does not take a name that exists, so it can put a file in place without
  // overwriting another.
  if (target.entry != nullptr) return Refuse(call, dos_error::kFileExists);
  // Hard links live within one drive, and makes_no_links models a file system without them; both
  // cases give the same code.
  if (source.drive != target.drive || source.drive->makes_no_links) {
    return Refuse(call, dos_error::kInvalidFunction);
  }
  if (source.drive->write_protected) return MeetDeviceFailure(call, WriteProtected());
  ++source.entry->file->links;
  Entry entry;
  entry.file = source.entry->file;
  target.parent->entries.emplace(target.name, std::move(entry));
  return Succeed(call, 0);
}

void SimulatedDos::SetDriveMakesNoLinks(char letter, bool no_links) {
  DriveForSetUp(letter).makes_no_links = no_links;
}

DosResult SimulatedDos::Delete(std::string_view path) {
  const CallStart call = Begin(Record(DosCall::kDelete, std::string(path)));
  if (call.fault) return Inject(call, *call.fault);
  const Target target = Locate(path);
  if (!target.device.empty()) return Refuse(call, dos_error::kAccessDenied);
  if (target.drive == nullptr) return Refuse(call, dos_error::kPathNotFound);
  // cppcheck-suppress constVariable ; the drive's room changes through it below
  Drive& drive = *target.drive;
  if (drive.not_ready) return MeetDeviceFailure(call, NotReady());
  if (!target.found_directory) return Refuse(call, dos_error::kPathNotFound);
  if (target.is_root) return Refuse(call, dos_error::kAccessDenied);
  if (target.entry == nullptr) return Refuse(call, dos_error::kFileNotFound);
  if (target.entry->directory || target.entry->file->read_only) {
    return Refuse(call, dos_error::kAccessDenied);
  }
  if (target.entry->file->sharing_violation) {
    return Refuse(call, dos_error::kAccessDenied, dos_error::kSharingViolation);
  }
  if (drive.write_protected) return MeetDeviceFailure(call, WriteProtected());
  if (drive.room) *drive.room += target.entry->file->bytes.size();
  target.parent->entries.erase(target.name);
  if (guarded_file_ == path) guarded_file_.clear();
  return Succeed(call, 0);
}

DosResult SimulatedDos::CommitDirectory(std::string_view path) {
  const CallStart call = Begin(Record(DosCall::kCommitDirectory, std::string(path)));
  if (call.fault) return Inject(call, *call.fault);
  const Target target = Locate(path);
  // The readiness of the drive is the one condition tested; a path that names nothing still
  // succeeds.
  if (target.drive != nullptr && target.drive->not_ready) {
    return MeetDeviceFailure(call, NotReady());
  }
  return Succeed(call, 0);
}

std::string SimulatedDos::FinalPath(std::string_view path) {
  const CallStart call = Begin(Record(DosCall::kFinalPath, std::string(path)));
  SufferUnreported(call);
  // Links are not resolved: the path comes back as given, even for a file marked as a symbolic
  // link.
  return std::string(path);
}

std::uint8_t SimulatedDos::CurrentDrive() {
  const CallStart call = Begin(Record(DosCall::kCurrentDrive));
  SufferUnreported(call);
  // Counts from 0, so C is 2. CurrentDirectory counts from 1 and keeps 0 for the current drive, so
  // this number cannot be passed on as it is.
  const auto drive = static_cast<std::uint8_t>(current_drive_ - 'A');
  if (DosCallRecord* record = RecordOf(call)) record->value = drive;
  return drive;
}

std::optional<std::string> SimulatedDos::CurrentDirectory(std::uint8_t drive) {
  // 3 gives 'A' + 3 - 1 = 'C'. Numbers above 26 have no letter; they are logged with an empty path
  // and refused with kInvalidDrive.
  const char letter = drive == 0 ? current_drive_ : static_cast<char>('A' + drive - 1);
  const std::string path = drive <= 26 ? std::string{letter, ':'} : std::string();
  const CallStart call = Begin(Record(DosCall::kCurrentDirectory, path));
  if (call.fault) {
    Inject(call, *call.fault);
    return std::nullopt;
  }
  const Drive* known = drive <= 26 ? FindDrive(letter) : nullptr;
  if (known == nullptr) {
    Refuse(call, dos_error::kInvalidDrive);
    return std::nullopt;
  }
  // The names are joined without drive or leading separator, as DOS gives them. The root is thus
  // an empty string, which differs from the nullopt of a failure.
  std::string directory;
  for (const std::string& name : known->current) {
    if (!directory.empty()) directory.push_back('\\');
    directory += name;
  }
  return directory;
}

std::string SimulatedDos::FailureReason() { return failure_reason_; }

// A success leaves the reason alone, but a later failed call overwrites it; a caller that kept the
// text can put it back here.
void SimulatedDos::RestoreFailureReason(std::string reason) { failure_reason_ = std::move(reason); }

std::uint16_t SimulatedDos::ExtendedError() {
  const CallStart call = Begin(Record(DosCall::kExtendedError));
  SufferUnreported(call);
  // Reading does not clear the value, and neither does a call that succeeds: it stays until the
  // next failure.
  if (DosCallRecord* record = RecordOf(call)) record->value = extended_error_;
  return extended_error_;
}

void SimulatedDos::DiskReset() {
  const CallStart call = Begin(Record(DosCall::kDiskReset));
  if (call.fault) {
    Inject(call, *call.fault);
    return;
  }
  // Counts the resets that took effect; the log also holds those struck by a fault.
  ++disk_resets_;
}

CriticalErrorHandler SimulatedDos::SetCriticalErrorHandler(CriticalErrorHandler handler) {
  Begin(Record(DosCall::kSetCriticalErrorHandler));
  // The former handler is handed back, so that the caller can install it again later.
  return std::exchange(critical_handler_, std::move(handler));
}

void SimulatedDos::ConsoleOutput(std::uint8_t byte) {
  DosCallRecord record = Record(DosCall::kConsoleOutput, kConsoleName);
  record.requested = 1;
  const CallStart call = Begin(std::move(record));
  if (call.fault) {
    Inject(call, *call.fault);
    return;
  }
  // Goes into the same text as Write on standard output, also when that is redirected, so a test
  // sees both in the order in which they were made.
  standard_output_.push_back(static_cast<char>(byte));
  if (DosCallRecord* done = RecordOf(call)) done->transferred = 1;
}

// Leaves no record and takes no fault, so it does not shift the indexes that FailCallAt counts.
void SimulatedDos::DiagnosticOutput(std::string_view text) { standard_error_.append(text); }

std::uint8_t SimulatedDos::FlushAndReadKey() {
  const CallStart call = Begin(Record(DosCall::kFlushAndReadKey, kConsoleName));
  SufferUnreported(call);
  ++key_reads_;
  // With "ab" typed ahead and "x" typed later, the first call discards 2 keys and returns x. The
  // next finds nothing, counts a wait and returns 0x0D, the Enter key, so that a test does not
  // hang.
  keys_discarded_ += static_cast<int>(typed_ahead_.size());
  typed_ahead_.clear();
  std::uint8_t key = 0x0D;
  if (typed_later_.empty()) {
    ++key_waits_with_nothing_;
  } else {
    key = static_cast<std::uint8_t>(typed_later_.front());
    typed_later_.erase(0, 1);
  }
  if (DosCallRecord* record = RecordOf(call)) record->value = key;
  return key;
}

bool SimulatedDos::BreakCheck() {
  const CallStart call = Begin(Record(DosCall::kBreakCheck));
  SufferUnreported(call);
  if (DosCallRecord* record = RecordOf(call)) record->value = break_check_ ? 1 : 0;
  return break_check_;
}

void SimulatedDos::SetBreakCheck(bool on) {
  const CallStart call = Begin(Record(DosCall::kSetBreakCheck));
  // A struck call leaves the setting as it was.
  if (call.fault) {
    Inject(call, *call.fault);
    return;
  }
  break_check_ = on;
}

std::vector<std::string> SimulatedDos::Environment() {
  SufferUnreported(Begin(Record(DosCall::kEnvironment)));
  return environment_;
}

// One path is remembered at a time; Replace and Delete clear it when they are given the same text.
void SimulatedDos::GuardTemporaryFile(std::string_view path) { guarded_file_ = path; }

std::vector<std::string> SimulatedDos::HeldSignals() { return held_signals_; }

std::uint32_t SimulatedDos::GrantedDataBytes() {
  const CallStart call = Begin(Record(DosCall::kGrantedDataBytes));
  SufferUnreported(call);
  if (DosCallRecord* record = RecordOf(call)) record->value = granted_data_bytes_;
  return granted_data_bytes_;
}

void SimulatedDos::Terminate(std::uint8_t return_code) {
  const CallStart call = Begin(Record(DosCall::kTerminate));
  // The code is stored before the throw, which stands for a process that does not come back.
  // Nothing behind a call of Terminate runs; RunOn catches the exception and takes the exit status
  // from it.
  if (DosCallRecord* record = RecordOf(call)) record->value = return_code;
  terminated_ = true;
  termination_code_ = return_code;
  throw ProcessEnded{return_code};
}

// ---- Fault injection ----------------------------------------------------

void SimulatedDos::Fail(DosCall call, std::string_view file, int occurrence, DosFailure failure) {
  // occurrence counts matching calls from now on, 1 being the next. Begin counts down first and
  // compares with 0 afterwards, so a fault set with 0 would go to -1 and not strike.
  if (occurrence < 1) throw std::invalid_argument("SimulatedDos::Fail: occurrence below 1");
  if (failure.kind == DosFailure::Kind::kShortWrite && call != DosCall::kWrite) {
    throw std::invalid_argument("SimulatedDos::Fail: a short write is for Write only");
  }
  // The name is compared with the last name of a call's path, so it is given without drive or
  // directory; an empty one matches calls on any file.
  faults_.push_back({call, UpperCase(file), occurrence, failure});
}

void SimulatedDos::FailCallAt(std::size_t index, DosFailure failure) {
  // A second fault for the same index replaces the first. The kind is not checked here, since the
  // call at that index is not known yet; Begin drops a short write that does not meet a Write.
  faults_at_.insert_or_assign(index, failure);
}

// A count above 0 at the end of a run shows that a fault was set but its call did not come.
std::size_t SimulatedDos::PendingFaultCount() const { return faults_.size() + faults_at_.size(); }

void SimulatedDos::ClearFaults() {
  faults_.clear();
  faults_at_.clear();
}

// ---- The call log -------------------------------------------------------

const std::vector<DosCallRecord>& SimulatedDos::Calls() const { return calls_; }

void SimulatedDos::ClearCalls() {
  calls_.clear();
  // Indexes start at 0 again, so a fault set with FailCallAt before the clearing and not yet met
  // now refers to the new log.
  ++log_generation_;
}

int SimulatedDos::CountCalls(DosCall call, std::string_view file) const {
  // MatchesFile compares with upper-case names. Calls that failed or were struck by a fault are
  // counted too.
  const std::string upper = UpperCase(file);
  return static_cast<int>(std::count_if(calls_.begin(), calls_.end(), [&](const DosCallRecord& r) {
    return r.call == call && MatchesFile(r, upper);
  }));
}

const std::vector<CriticalError>& SimulatedDos::CriticalErrors() const { return critical_errors_; }

bool SimulatedDos::HasCriticalErrorHandler() const { return static_cast<bool>(critical_handler_); }

// ---- Drives, directories and files --------------------------------------

void SimulatedDos::AddDrive(char letter) {
  const char upper = Upper(letter);
  if (upper < 'A' || upper > 'Z') throw SetUpError("no drive letter", std::string(1, letter));
  // A drive that is already there keeps its files and settings.
  drives_.try_emplace(upper);
}

void SimulatedDos::MakeDirectory(std::string_view path) {
  const ParsedPath parsed = Parse(path);
  if (parsed.escapes_root) throw SetUpError("path above the root", path);
  MakeDirectories(DriveForSetUp(parsed.drive), parsed.names, parsed.names.size());
}

void SimulatedDos::SetCurrentDirectory(std::string_view path) {
  const Target target = Locate(path);
  // The root has no entry, so it needs a test of its own.
  const bool is_directory =
      target.is_root || (target.entry != nullptr && target.entry->directory != nullptr);
  if (!target.device.empty() || !is_directory) throw SetUpError("no such directory", path);
  const ParsedPath parsed = Parse(path);
  // A path on another drive makes that drive current too; the other drives keep their own current
  // directories.
  current_drive_ = parsed.drive;
  target.drive->current = parsed.names;
}

void SimulatedDos::PutFile(std::string_view path, std::string_view bytes) {
  const ParsedPath parsed = Parse(path);
  if (parsed.escapes_root) throw SetUpError("path above the root", path);
  if (parsed.names.empty()) throw SetUpError("a root is no file", path);
  Directory& directory =
      MakeDirectories(DriveForSetUp(parsed.drive), parsed.names, parsed.names.size() - 1);
  Entry& entry = directory.entries[parsed.names.back()];
  if (entry.directory) throw SetUpError("a directory has that name", path);
  // An existing File is kept and gets new bytes, so its owner, attributes and open handles remain.
  // Neither the drive's room nor an entry limit plays a part in set-up.
  if (!entry.file) entry.file = std::make_shared<File>();
  entry.file->bytes = std::string(bytes);
}

std::optional<std::string> SimulatedDos::FileBytes(std::string_view path) const {
  const Target target = LocateForSetUp(path);
  // nullopt means that there is no such file; a file without content gives an empty string.
  if (target.entry == nullptr || !target.entry->file) return std::nullopt;
  return target.entry->file->bytes;
}

bool SimulatedDos::Exists(std::string_view path) const {
  // A path that names a device does not count as existing, even if a file of that name is in the
  // tree.
  const Target target = LocateForSetUp(path);
  return target.device.empty() && target.found_directory &&
         (target.is_root || target.entry != nullptr);
}

std::vector<std::string> SimulatedDos::AllFiles() const {
  std::vector<std::string> files;
  // Walks one directory, whose path `prefix` ends in a separator.
  auto walk = [&files](const Directory& directory, const std::string& prefix, auto& self) -> void {
    for (const auto& [name, entry] : directory.entries) {
      if (entry.file) files.push_back(prefix + name);
      if (entry.directory) self(*entry.directory, prefix + name + "\\", self);
    }
  };
  for (const auto& [letter, drive] : drives_) {
    // The walk hands itself in as `self`, because a lambda cannot call itself by name. The paths
    // come out like "C:\SUB\A.TXT".
    walk(drive.root, std::string{letter, ':', '\\'}, walk);
  }
  std::sort(files.begin(), files.end());
  return files;
}

void SimulatedDos::SetReadOnly(std::string_view path, bool read_only) {
  FileForSetUp(path).read_only = read_only;
}

bool SimulatedDos::IsReadOnly(std::string_view path) const { return FileForSetUp(path).read_only; }

void SimulatedDos::SetSharingViolation(std::string_view path, bool on) {
  FileForSetUp(path).sharing_violation = on;
}

void SimulatedDos::SetLockViolation(std::string_view path, bool on) {
  FileForSetUp(path).lock_violation = on;
}

void SimulatedDos::SetDirectoryEntryLimit(std::string_view directory, std::size_t entries) {
  const Target target = Locate(directory);
  Directory* found = nullptr;
  if (target.device.empty() && target.is_root) found = &target.drive->root;
  if (target.entry != nullptr && target.entry->directory) found = target.entry->directory.get();
  if (found == nullptr) throw SetUpError("no such directory", directory);
  // The limit may lie below the present number of entries: those stay, and Create and Replace
  // refuse new ones.
  found->entry_limit = entries;
}

void SimulatedDos::SetDiskRoom(char letter, std::uint64_t bytes) {
  // The number is what the drive can still take, not its size, and files already on it are not
  // deducted. Growing files lower it, and cutting or emptying one raises it again.
  DriveForSetUp(letter).room = bytes;
}

void SimulatedDos::SetUnlimitedDiskRoom(char letter) { DriveForSetUp(letter).room.reset(); }

std::optional<std::uint64_t> SimulatedDos::DiskRoom(char letter) const {
  auto it = drives_.find(Upper(letter));
  if (it == drives_.end()) throw SetUpError("no such drive", std::string(1, letter));
  return it->second.room;
}

void SimulatedDos::SetWriteProtected(char letter, bool on) {
  DriveForSetUp(letter).write_protected = on;
}

void SimulatedDos::SetNotReady(char letter, bool on) { DriveForSetUp(letter).not_ready = on; }

// ---- Handles ------------------------------------------------------------

void SimulatedDos::SetHandleLimit(std::size_t handles) { handle_limit_ = handles; }

int SimulatedDos::OpenHandleCount() const {
  // The standard handles are left out, so 0 means that no file or device opened later is still
  // open.
  return static_cast<int>(std::count_if(handles_.begin(), handles_.end(), [](const auto& entry) {
    return entry.first >= kFirstFileHandle;
  }));
}

bool SimulatedDos::IsOpen(DosHandle handle) const { return handles_.count(handle) != 0; }

std::vector<std::string> SimulatedDos::OpenHandlePaths() const {
  std::vector<std::string> paths;
  for (const auto& [number, handle] : handles_) {
    if (number >= kFirstFileHandle) paths.push_back(handle.path);
  }
  return paths;
}

// ---- Devices and the console --------------------------------------------

void SimulatedDos::AddCharacterDevice(std::string_view name) {
  // From now on the name hides files with the same base name in any directory, because Locate asks
  // for devices first. A device added before keeps its input and output.
  devices_.try_emplace(UpperCase(name));
}

std::string SimulatedDos::DeviceOutput(std::string_view name) const {
  return DeviceForSetUp(name).output;
}

void SimulatedDos::SetDeviceInput(std::string_view name, std::string_view bytes) {
  Device& device = DeviceForSetUp(name);
  device.input = std::string(bytes);
  // Reading starts at the new bytes; what was left of the former input is dropped.
  device.next_input = 0;
}

void SimulatedDos::SetStandardInput(std::string_view bytes) {
  standard_input_ = std::string(bytes);
  next_standard_input_ = 0;
}

// Changes how the device information calls see standard input; Read takes its bytes from the same
// text either way.
void SimulatedDos::SetStandardInputIsConsole(bool on) { standard_input_is_console_ = on; }

// The output text is collected in the same way in both cases; what changes is the answer of the
// device information calls.
void SimulatedDos::SetStandardOutputIsConsole(bool on) { standard_output_is_console_ = on; }

std::string SimulatedDos::StandardOutput() const { return standard_output_; }

std::string SimulatedDos::StandardError() const { return standard_error_; }

// Keys given here are waiting before the prompt and get discarded, while those from TypeLater are
// returned; a test can thus tell the two apart.
void SimulatedDos::TypeAhead(std::string_view keys) { typed_ahead_ += keys; }

void SimulatedDos::TypeLater(std::string_view keys) { typed_later_ += keys; }

int SimulatedDos::KeyReads() const { return key_reads_; }

int SimulatedDos::KeysDiscarded() const { return keys_discarded_; }

int SimulatedDos::KeyWaitsWithNothing() const { return key_waits_with_nothing_; }

// ---- The rest of the machine --------------------------------------------

void SimulatedDos::SetVersion(std::uint8_t major, std::uint8_t minor) { version_ = {major, minor}; }

void SimulatedDos::SetGrantedDataBytes(std::uint32_t bytes) { granted_data_bytes_ = bytes; }

void SimulatedDos::SetEnvironment(std::vector<std::string> entries) {
  environment_ = std::move(entries);
}

// Sets the state that a run finds. Unlike SetBreakCheck, it leaves no record and no fault can
// strike it.
void SimulatedDos::SetBreakCheckState(bool on) { break_check_ = on; }

bool SimulatedDos::BreakCheckState() const { return break_check_; }

int SimulatedDos::DiskResets() const { return disk_resets_; }

bool SimulatedDos::Terminated() const { return terminated_; }

std::uint8_t SimulatedDos::TerminationCode() const { return termination_code_; }

}  // namespace trovelin
