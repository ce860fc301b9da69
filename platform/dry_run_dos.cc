/*
 * Answers DOS calls from tables in memory where the run has changed something, and hands the rest
 * to real_. A path is looked up in files_, then in removed_, and only then on the wrapped Dos; a
 * handle that Find does not know belongs to the wrapped Dos. Opening for writing, making, moving
 * and linking put a shared MemoryFile into files_, and handles_ points at the same object with a
 * position for each handle. Its bytes are read through `source` until TakeBytes loads them, so a
 * length must come from LengthOf. Handles in held_ stay open until the destructor, because copies
 * may still read through them.
 */
#include "platform/dry_run_dos.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace trovelin {
namespace {

// No file of a wrapped Dos has this volume: the files made here are told
// apart from every real one.
constexpr std::uint64_t kMemoryVolume = ~std::uint64_t{0};
constexpr std::uint16_t kInvalidFunction = 1;
// Counts are given back in 16 bits. One byte more, 65536, would become 0, which a reader takes for
// the end of the file.
constexpr std::size_t kLargestTransfer = 65535;

}  // namespace

// Sets code and reason together, so that ExtendedError and FailureReason both answer from here
// until a wrapped call fails. A later success does not clear them.
DosResult DryRunDos::Refuse(std::uint16_t code, std::string reason) {
  extended_error_ = code;
  failure_reason_ = std::move(reason);
  return DosResult::Refused(code);
}

DosResult DryRunDos::Passed(DosResult result) {
  if (result.failed) extended_error_.reset();
  return result;
}

DryRunDos::MemoryHandle* DryRunDos::Find(DosHandle handle) {
  // The pointer goes into a std::map: adding other handles leaves it valid, erasing this one does
  // not.
  const auto found = handles_.find(handle);
  return found == handles_.end() ? nullptr : &found->second;
}

bool DryRunDos::Exists(std::string_view path) {
  if (files_.contains(path)) return true;
  if (removed_.contains(path)) return false;
  return real_.PathFacts(path, false).has_value();
}

DosResult DryRunDos::NewHandle(std::shared_ptr<MemoryFile> file, DosAccess access,
                               std::optional<DosHandle> device) {
  // Takes the highest free number, so a closed one is given out again. The loop stops above
  // kStandardError: the standard handles never enter handles_, and calls on them reach the wrapped
  // Dos.
  for (std::uint32_t handle = 0xFFFF; handle > kStandardError; --handle) {
    const auto number = static_cast<DosHandle>(handle);
    if (handles_.contains(number)) continue;
    handles_.emplace(number, MemoryHandle{std::move(file), 0, access, device});
    return DosResult::Ok(number);
  }
  return Refuse(dos_error::kTooManyOpenFiles, "Too many open files");
}

DryRunDos::~DryRunDos() {
  // Only the handles behind copies are closed here. Files opened just for reading, and devices,
  // are closed through Close.
  for (const DosHandle handle : held_) real_.Close(handle);
}

std::optional<DosHandle> DryRunDos::SourceOf(std::string_view path, DosHandle opened,
                                             DosAccess access, bool without_links) {
  // Recorded before anything can fail, so the handle is closed at the end whichever way this
  // returns.
  held_.push_back(opened);
  if (access != DosAccess::kWrite) return opened;
  // The open for writing stays open, so that the file cannot go and another
  // take its identity: the one opened for reading must be that file.
  const DosResult reading = without_links ? real_.OpenWithoutLinks(path, DosAccess::kRead)
                                          : real_.Open(path, DosAccess::kRead);
  if (reading.failed) return std::nullopt;
  held_.push_back(reading.value);
  const std::optional<FileFacts> written = real_.HandleFacts(opened);
  const std::optional<FileFacts> read = real_.HandleFacts(reading.value);
  // The name may lead to another file by the second open. Without this check the copy would take
  // the facts of one file and the bytes of another.
  if (!written || !read || !written->IsSameFile(*read)) return std::nullopt;
  return reading.value;
}

// Never gives a null pointer: when the file cannot be opened or is not regular, the copy keeps the
// given facts but is empty and has no source.
std::shared_ptr<DryRunDos::MemoryFile> DryRunDos::CopyOfReal(std::string_view path,
                                                             const FileFacts& facts) {
  auto file = std::make_shared<MemoryFile>();
  file->facts = facts;
  const DosResult opened = real_.OpenWithoutLinks(path, DosAccess::kRead);
  if (opened.failed) {
    file->facts.size = 0;
    return file;
  }
  held_.push_back(opened.value);
  const std::optional<FileFacts> found = real_.HandleFacts(opened.value);
  if (found && found->kind == FileKind::kRegular) {
    // The length is taken from the open handle, not from `facts`, which were read by name earlier,
    // so that length and source belong to the same file.
    file->facts.size = found->size;
    file->source = opened.value;
  } else {
    file->facts.size = 0;
  }
  return file;
}

FileFacts DryRunDos::FactsOf(const MemoryFile& file) {
  FileFacts facts = file.facts;
  facts.size = LengthOf(file);
  return facts;
}

std::uint64_t DryRunDos::LengthOf(const MemoryFile& file) {
  // Once the bytes are in memory facts.size is stale: a real file of 10 bytes that gets 5 more has
  // 15 in `bytes` while facts.size still says 10.
  return file.source ? file.facts.size : file.bytes.size();
}

bool DryRunDos::TakeBytes(MemoryFile& file, std::uint64_t keep) {
  if (!file.source) return true;
  const DosHandle source = *file.source;
  // For a real file of 100 bytes, a cut at 40 reads 40 bytes; a cut at 300 reads 100, and Write
  // adds the rest as zeros.
  const std::uint64_t wanted = std::min<std::uint64_t>(keep, file.facts.size);
  if (wanted > 0xFFFFFFFF) return false;  // beyond what a DOS position reaches
  file.bytes.clear();
  // The source has one file pointer for all handles on the copy, and Read moves it, so it may
  // stand anywhere by now.
  if (wanted > 0 && real_.MoveFilePointer(source, SeekOrigin::kStart, 0).failed) return false;
  std::vector<std::uint8_t> chunk(kLargestTransfer);
  // A file of 100000 bytes takes two reads, 65535 and then 34465. A read may also give less than
  // asked, so the loop counts what came.
  while (file.bytes.size() < wanted) {
    const std::size_t ask = std::min<std::uint64_t>(chunk.size(), wanted - file.bytes.size());
    const DosResult read = real_.Read(source, std::span<std::uint8_t>(chunk.data(), ask));
    if (read.failed) return false;
    // The real file has become shorter since its length was taken; the copy goes on with the bytes
    // there are.
    if (read.value == 0) break;
    file.bytes.insert(file.bytes.end(), chunk.begin(), chunk.begin() + read.value);
  }
  // Dropped only when all reads are done. After a failure the source stays, LengthOf ignores the
  // partial `bytes`, and the next try clears them. The handle itself is closed through held_.
  file.source.reset();
  return true;
}

bool DryRunDos::FolderMissing(std::string_view path) {
  const std::size_t separator = path.find_last_of("\\/");
  // A bare name or one directly under the root has no folder to look up.
  if (separator == std::string_view::npos || separator == 0) return false;
  const std::string_view folder = path.substr(0, separator);
  if (folder.size() == 2 && folder[1] == ':') return false;  // a drive's root
  // Asked through this object, so a folder name taken away during the run counts as missing; a
  // link to a folder counts as a folder.
  const std::optional<FileFacts> facts = PathFacts(folder, true);
  return !facts || facts->kind != FileKind::kDirectory;
}

DosResult DryRunDos::OpenAs(std::string_view path, DosAccess access, bool without_links) {
  if (const auto found = files_.find(path); found != files_.end()) {
    // The new handle starts at position 0 but shares the file, so it sees what other handles have
    // written.
    return NewHandle(found->second, access);
  }
  if (removed_.contains(path)) {
    return Refuse(dos_error::kFileNotFound, "No such file or directory");
  }
  const DosResult opened =
      Passed(without_links ? real_.OpenWithoutLinks(path, access) : real_.Open(path, access));
  if (opened.failed) return opened;
  // Find looks in handles_ first, so with a shared number, calls meant for the real file would
  // land on the one in memory.
  if (handles_.contains(opened.value)) {
    real_.Close(opened.value);
    return Refuse(dos_error::kTooManyOpenFiles, "Too many open files");
  }
  if (access == DosAccess::kRead) return opened;
  // Opened for writing: the file goes on as a copy; a device (whose reading
  // could wait) stays open for what it says of itself, and takes nothing.
  MemoryFile copy;
  const std::optional<FileFacts> facts = real_.HandleFacts(opened.value);
  if (facts) copy.facts = *facts;
  const DosResult information = real_.GetDeviceInformation(opened.value);
  if (!information.failed && (information.value & kDeviceIsCharacterDevice) != 0) {
    // A device is not entered in files_, so the next open of its name asks the wrapped Dos again.
    // Its handle is not in held_ either: Close gives it back.
    return NewHandle(std::make_shared<MemoryFile>(std::move(copy)), access, opened.value);
  }
  // Only a regular file has bytes to copy; anything else (the opening's
  // checks refuse it) is an empty copy, never read.
  if (facts && facts->kind == FileKind::kRegular) {
    copy.source = SourceOf(path, opened.value, access, without_links);
  } else {
    held_.push_back(opened.value);
  }
  if (!copy.source) copy.facts.size = 0;
  auto file = std::make_shared<MemoryFile>(std::move(copy));
  files_.emplace(std::string(path), file);
  return NewHandle(std::move(file), access);
}

DosResult DryRunDos::Open(std::string_view path, DosAccess access) {
  return OpenAs(path, access, false);
}

DosResult DryRunDos::OpenWithoutLinks(std::string_view path, DosAccess access) {
  return OpenAs(path, access, true);
}

// Checks the folder, then names in memory, then real names; a refusal leaves files_ and removed_
// as they were.
DosResult DryRunDos::MakeFile(std::string_view path, bool must_be_new) {
  if (FolderMissing(path)) return Refuse(dos_error::kPathNotFound, "No such file or directory");
  if (const auto found = files_.find(path); found != files_.end()) {
    if (must_be_new) return Refuse(dos_error::kFileExists, "File exists");
    found->second->bytes.clear();  // every handle on it sees it cut
    // With a source left, LengthOf would still give the old length. Cutting the shared object, not
    // putting a new one in its place, also reaches other names made by Link.
    found->second->source.reset();
    return NewHandle(found->second);
  }
  auto file = std::make_shared<MemoryFile>();
  // A name taken away counts as free, so Delete followed by CreateNew succeeds although the real
  // file is still there.
  const std::optional<FileFacts> existing =
      removed_.contains(path) ? std::nullopt : real_.PathFacts(path, false);
  if (existing) {
    if (must_be_new) return Refuse(dos_error::kFileExists, "File exists");
    if (existing->kind == FileKind::kDirectory) {
      return Refuse(dos_error::kAccessDenied, "Is a directory");
    }
    file->facts = *existing;  // cut, it stays the same file
  } else {
    file->facts.kind = FileKind::kRegular;
    file->facts.links = 1;
    file->facts.volume = kMemoryVolume;
    // Each new file gets its own serial, which lets SameFile tell two of them apart.
    file->facts.serial = next_serial_++;
    file->facts.owner = real_.RunningUser();
  }
  removed_.erase(std::string(path));
  files_.emplace(std::string(path), file);
  return NewHandle(std::move(file));
}

DosResult DryRunDos::Create(std::string_view path) { return MakeFile(path, false); }
DosResult DryRunDos::CreateNew(std::string_view path) { return MakeFile(path, true); }
DosResult DryRunDos::CreatePrivate(std::string_view path) { return MakeFile(path, true); }
DosResult DryRunDos::CreateNewLike(std::string_view path, std::string_view) {
  return MakeFile(path, true);
}

DosResult DryRunDos::Close(DosHandle handle) {
  const MemoryHandle* open = Find(handle);
  if (open == nullptr) return Passed(real_.Close(handle));
  // Copied out first, since `open` points into the entry that the next line erases. The file lives
  // on while a name or another handle holds it.
  const std::optional<DosHandle> device = open->device;
  handles_.erase(handle);
  if (device) real_.Close(*device);
  return DosResult::Ok(0);
}

DosResult DryRunDos::Read(DosHandle handle, std::span<std::uint8_t> buffer) {
  MemoryHandle* open = Find(handle);
  if (open == nullptr) return Passed(real_.Read(handle, buffer));
  if (open->access == DosAccess::kWrite) {
    return Refuse(dos_error::kAccessDenied, "Bad file descriptor");
  }
  if (open->device) return DosResult::Ok(0);
  if (const std::optional<DosHandle> source = open->file->source) {
    // Read where the real file has the bytes, no further than the length
    // the copy began with.
    const std::uint64_t length = open->file->facts.size;
    if (open->position >= length) return DosResult::Ok(0);
    // With length 100, position 90 and a buffer of 512, this asks for 10 bytes, even if the real
    // file has grown since.
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(
        {buffer.size(), length - open->position, std::uint64_t{kLargestTransfer}}));
    if (real_
            .MoveFilePointer(*source, SeekOrigin::kStart, static_cast<std::int32_t>(open->position))
            .failed) {
      return Refuse(kInvalidFunction, "Invalid argument");
    }
    const DosResult read = Passed(real_.Read(*source, buffer.first(count)));
    if (!read.failed) open->position += read.value;
    return read;
  }
  const std::vector<std::uint8_t>& bytes = open->file->bytes;
  // A seek may have left the position beyond the end; the subtraction below is unsigned and would
  // wrap round to a huge count.
  if (open->position >= bytes.size()) return DosResult::Ok(0);
  const std::size_t count =
      std::min({buffer.size(), bytes.size() - open->position, kLargestTransfer});
  std::memcpy(buffer.data(), bytes.data() + open->position, count);
  open->position += static_cast<std::uint32_t>(count);
  return DosResult::Ok(static_cast<std::uint16_t>(count));
}

DosResult DryRunDos::Write(DosHandle handle, std::span<const std::uint8_t> bytes) {
  MemoryHandle* open = Find(handle);
  if (open == nullptr) return Passed(real_.Write(handle, bytes));
  if (open->access == DosAccess::kRead) {
    return Refuse(dos_error::kAccessDenied, "Bad file descriptor");
  }
  if (open->device) return DosResult::Ok(static_cast<std::uint16_t>(bytes.size()));
  // A write needs the bytes in memory: only those before it for a cut.
  if (!TakeBytes(*open->file, bytes.empty() ? open->position : LengthOf(*open->file))) {
    return Refuse(dos_error::kAccessDenied, "the copy's bytes could not be read");
  }
  std::vector<std::uint8_t>& stored = open->file->bytes;
  if (bytes.empty()) {
    // An empty write sets the length to the position, either way: 100 bytes become 40 at position
    // 40, and 150 at position 150, the last 50 zero.
    stored.resize(open->position);
    return DosResult::Ok(0);
  }
  const std::size_t count = std::min(bytes.size(), kLargestTransfer);
  // Writing 5 bytes at position 20 of a 10-byte file gives 25 bytes, with 10 to 19 zero.
  if (stored.size() < open->position + count) stored.resize(open->position + count);
  std::memcpy(stored.data() + open->position, bytes.data(), count);
  open->position += static_cast<std::uint32_t>(count);
  return DosResult::Ok(static_cast<std::uint16_t>(count));
}

DosSeekResult DryRunDos::MoveFilePointer(DosHandle handle, SeekOrigin origin, std::int32_t offset) {
  MemoryHandle* open = Find(handle);
  if (open == nullptr) {
    const DosSeekResult moved = real_.MoveFilePointer(handle, origin, offset);
    if (moved.failed) extended_error_.reset();
    return moved;
  }
  std::int64_t base = 0;
  if (origin == SeekOrigin::kCurrent) base = open->position;
  if (origin == SeekOrigin::kEnd) base = static_cast<std::int64_t>(LengthOf(*open->file));
  // Reckoned in 64 bits, so that neither end wraps. From the end of a 100-byte file, -30 gives 70
  // and -101 is refused, the position unmoved. A target past the end is allowed and does not
  // lengthen the file.
  const std::int64_t target = base + offset;
  if (target < 0 || target > std::int64_t{0xFFFFFFFF}) {
    extended_error_ = kInvalidFunction;
    failure_reason_ = "Invalid argument";
    return {true, 0, kInvalidFunction};
  }
  open->position = static_cast<std::uint32_t>(target);
  return {false, open->position, 0};
}

DosResult DryRunDos::GetDeviceInformation(DosHandle handle) {
  const MemoryHandle* open = Find(handle);
  if (open == nullptr) return Passed(real_.GetDeviceInformation(handle));
  if (open->device) return Passed(real_.GetDeviceInformation(*open->device));
  return DosResult::Ok(real_.CurrentDrive());
}

DosResult DryRunDos::SetDeviceInformation(DosHandle handle, std::uint16_t information) {
  const MemoryHandle* open = Find(handle);
  if (open == nullptr) return Passed(real_.SetDeviceInformation(handle, information));
  if (open->device) return Passed(real_.SetDeviceInformation(*open->device, information));
  return DosResult::Ok(information);
}

DosResult DryRunDos::Commit(DosHandle handle) {
  if (Find(handle) == nullptr) return Passed(real_.Commit(handle));
  return DosResult::Ok(0);
}

bool DryRunDos::SameFile(DosHandle a, DosHandle b) {
  const MemoryHandle* first = Find(a);
  const MemoryHandle* second = Find(b);
  if (first == nullptr && second == nullptr) return real_.SameFile(a, b);
  // One handle may be in memory and the other real. A copy keeps the identity of its real file, so
  // it still compares as the same file.
  const std::optional<FileFacts> one = HandleFacts(a);
  const std::optional<FileFacts> other = HandleFacts(b);
  return one && other && one->IsSameFile(*other);
}

std::optional<FileFacts> DryRunDos::PathFacts(std::string_view path, bool follow_links) {
  if (const auto found = files_.find(path); found != files_.end()) return FactsOf(*found->second);
  if (removed_.contains(path)) return std::nullopt;
  return real_.PathFacts(path, follow_links);
}

std::optional<FileFacts> DryRunDos::HandleFacts(DosHandle handle) {
  if (const MemoryHandle* open = Find(handle)) return FactsOf(*open->file);
  return real_.HandleFacts(handle);
}

std::vector<LinkOnTheWay> DryRunDos::LinksOnTheWay(std::string_view path) {
  // A file in memory is no link; a name taken away leads nowhere.
  if (files_.contains(path) || removed_.contains(path)) return {};
  return real_.LinksOnTheWay(path);
}

std::string DryRunDos::FinalPath(std::string_view path) {
  if (files_.contains(path) || removed_.contains(path)) return std::string(path);
  return real_.FinalPath(path);
}

DosResult DryRunDos::CopyAccessRights(std::string_view model, DosHandle handle) {
  // A real file's rights are never changed.
  if (Find(handle) == nullptr) return Refuse(dos_error::kAccessDenied, "Permission denied");
  if (!Exists(model)) return Refuse(dos_error::kFileNotFound, "No such file or directory");
  return DosResult::Ok(0);
}

DosResult DryRunDos::NarrowAccessRights(DosHandle handle, std::string_view) {
  const MemoryHandle* open = Find(handle);
  if (open == nullptr) return Refuse(dos_error::kAccessDenied, "Permission denied");
  const std::uint32_t user = real_.RunningUser();
  // A file made in the run has the running user as owner and passes; a copy keeps the real owner,
  // so another user's file is refused.
  if (user != 0 && open->file->facts.owner != user) {
    return Refuse(dos_error::kAccessDenied, "Operation not permitted");
  }
  return DosResult::Ok(0);
}

DosResult DryRunDos::Replace(std::string_view from, std::string_view to) {
  std::shared_ptr<MemoryFile> file;
  if (const auto found = files_.find(from); found != files_.end()) {
    file = found->second;
    files_.erase(found);
  } else if (const std::optional<FileFacts> facts =
                 removed_.contains(from) ? std::nullopt : real_.PathFacts(from, false)) {
    // A file of the wrapped Dos moves as a copy, its name taken away.
    file = CopyOfReal(from, *facts);
  } else {
    return Refuse(dos_error::kFileNotFound, "No such file or directory");
  }
  // Asked even when the file came from files_: a copy hides a real file of the same name, which
  // would show again once the copy has moved away.
  if (real_.PathFacts(from, false)) removed_.emplace(from);
  // Must follow the line above: when `from` and `to` are the same name, it is first marked as
  // taken away and then freed again, and the file stays reachable.
  removed_.erase(std::string(to));
  files_.insert_or_assign(std::string(to), std::move(file));
  return DosResult::Ok(0);
}

DosResult DryRunDos::Link(std::string_view existing, std::string_view new_name) {
  if (Exists(new_name)) return Refuse(dos_error::kFileExists, "File exists");
  std::shared_ptr<MemoryFile> file;
  if (const auto found = files_.find(existing); found != files_.end()) {
    // Both names share one MemoryFile, so a write or cut through either shows under the other.
    file = found->second;
  } else if (const std::optional<FileFacts> facts =
                 removed_.contains(existing) ? std::nullopt : real_.PathFacts(existing, false)) {
    // A second name of a file of the wrapped Dos: a copy of it in memory.
    file = CopyOfReal(existing, *facts);
  } else {
    return Refuse(dos_error::kFileNotFound, "No such file or directory");
  }
  removed_.erase(std::string(new_name));
  files_.insert_or_assign(std::string(new_name), std::move(file));
  return DosResult::Ok(0);
}

DosResult DryRunDos::Delete(std::string_view path) {
  const bool in_memory = files_.erase(std::string(path)) != 0;
  // A name can be in memory and real at once, as after opening a real file for writing; then the
  // copy goes and the real name is marked. A file made only in memory needs no mark, and a second
  // Delete finds neither and is refused.
  const bool real = !removed_.contains(path) && real_.PathFacts(path, false).has_value();
  if (!in_memory && !real) return Refuse(dos_error::kFileNotFound, "No such file or directory");
  if (real) removed_.emplace(path);
  return DosResult::Ok(0);
}

void DryRunDos::Terminate(std::uint8_t return_code) {
  real_.Terminate(return_code);
  std::abort();  // Terminate does not come back
}

DosResult DryRunDos::CommitDirectory(std::string_view) { return DosResult::Ok(0); }

std::uint16_t DryRunDos::ExtendedError() {
  return extended_error_ ? *extended_error_ : real_.ExtendedError();
}

std::string DryRunDos::FailureReason() {
  return extended_error_ ? failure_reason_ : real_.FailureReason();
}

void DryRunDos::RestoreFailureReason(std::string reason) {
  // Goes to the side that FailureReason reads from, or the restored text would not be seen.
  if (extended_error_) {
    failure_reason_ = std::move(reason);
  } else {
    real_.RestoreFailureReason(std::move(reason));
  }
}

}  // namespace trovelin
