// ChannelTable::OpenChannel: the checks of an opening, in their order, the
// DOS calls that open or create the file, and the setting up of the channel
// once its file is open.
#include <memory>
#include <string>
#include <utility>

#include "errors/run_error.h"
#include "linefile/channel_io.h"
#include "linefile/channel_table.h"
#include "linefile/dos_refusal.h"
#include "linefile/file_name.h"
#include "linefile/file_replacement.h"

namespace trovelin {
namespace {

constexpr std::int32_t kAppendWindowBytes = 128;
constexpr int kLongestBuffer = 32767;

DosAccess AccessFor(ChannelMode mode) {
  switch (mode) {
    case ChannelMode::kInput: return DosAccess::kRead;
    case ChannelMode::kOutput: return DosAccess::kWrite;
    case ChannelMode::kAppend: return DosAccess::kReadWrite;
  }
  return DosAccess::kRead;
}

bool IsDiskFile(FileKind kind) {
  return kind == FileKind::kRegular || kind == FileKind::kDirectory;
}

std::string_view KindName(FileKind kind) {
  switch (kind) {
    case FileKind::kFifo: return "a FIFO";
    case FileKind::kCharacterDevice: return "a character device";
    case FileKind::kBlockDevice: return "a block device";
    case FileKind::kSocket: return "a socket";
    default: return "not a file";
  }
}

std::string NotDiskFile(std::string_view name, FileKind kind) {
  return std::string(name) + ": " + std::string(KindName(kind)) + ", not a file on a disk; refused";
}

// What a check of the opening answers: nothing when it passes; otherwise
// the refusal, with the text of its line on standard error (empty: the
// line that the report's number and address call for).
using Refusal = std::optional<std::string>;
const Refusal kPasses = std::nullopt;
const Refusal kRefused = std::string();

// One opening under way: what its checks look at, and what they find out
// on the way (the resolved names, the facts of the file).
class Opening {
 public:
  Opening(ChannelTable& table, std::string_view name, FileNumber number, ChannelMode mode,
          std::optional<int> buffer_length, const OpenRules& rules)
      : table_(table),
        dos_(table.dos()),
        name_(name),
        number_(number),
        mode_(mode),
        buffer_length_(buffer_length),
        rules_(rules),
        writing_(mode != ChannelMode::kInput) {}

  // The checks before DOS is asked to open the file. The resolution of a
  // name raises its own refusals, in the order of the name: 64 for a
  // naming rule, 68 for a drive that DOS does not know.
  Refusal EmptyName() { return name_.empty() ? kRefused : kPasses; }
  void ResolveName() { resolved_ = ResolveFileName(dos_, name_); }
  Refusal NumberOutOfRange() {
    return number_ < kLowestFileNumber || number_ > kHighestFileNumber ? kRefused : kPasses;
  }
  Refusal NumberInUse() { return table_.FindChannel(number_) != nullptr ? kRefused : kPasses; }
  Refusal BufferLengthOutOfRange() {
    if (!buffer_length_) return kPasses;
    return *buffer_length_ < 1 || *buffer_length_ > kLongestBuffer ? kRefused : kPasses;
  }
  Refusal ReservedDevice() { return resolved_.is_reserved_device ? kRefused : kPasses; }
  Refusal NoRoomForBlock() {
    return table_.space().HasRoomForBlock(BufferBytes()) ? kPasses : kRefused;
  }
  Refusal OpenUnderAnotherNumber() {
    const bool open = writing_ && table_.AnyChannel([&](const FileChannel& other) {
      return SameResolvedPath(other.resolved_path, resolved_.path);
    });
    return open ? kRefused : kPasses;
  }
  // The model's name is resolved before anything is open, so that a failure
  // to resolve it leaves no handle behind.
  void ResolveRightsModel() {
    if (!rules_.rights_model.empty()) model_ = ResolveFileName(dos_, rules_.rights_model).path;
  }
  Refusal UntrustedLink();
  Refusal RealFolderNotLocked();
  Refusal SameAsAnotherFile();
  Refusal NotOnADisk();

  // The checks of the file once DOS has opened it into the pending channel.
  Refusal OpenUnderAnotherName();
  Refusal OpenIsNotOnADisk();
  Refusal NotTheKnownFile();
  Refusal HasAnotherName();
  Refusal RightsCannotBeNarrowed();

  std::uint16_t BufferBytes() const {
    return buffer_length_ ? static_cast<std::uint16_t>(*buffer_length_) : kDefaultBufferBytes;
  }
  std::string TakeResolvedPath() { return std::move(resolved_.path); }
  const std::string& model() const { return model_; }
  void SetPending(FileChannel& pending) { pending_ = &pending; }
  // True when the checks found the name to be no symbolic link: the file it
  // names is the one it finally names.
  bool FoundNoLink() const {
    return link_facts_ && *link_facts_ && (*link_facts_)->kind != FileKind::kSymbolicLink;
  }
  // The path of the file that the name finally names, where the checks
  // worked it out: the name itself when it is no link; empty when unknown.
  std::string RealPath() const { return FoundNoLink() ? resolved_.path : real_path_; }

 private:
  // The facts of the file, by its name (links followed) and by its handle,
  // each asked of DOS once however many checks look at them. A name that is
  // no link names its file itself, and a name that cannot be looked at
  // cannot be followed either: only a link is asked about twice.
  const std::optional<FileFacts>& NameFacts() {
    if (!name_facts_) {
      const std::optional<FileFacts>& link = LinkFacts();
      name_facts_ = link && link->kind == FileKind::kSymbolicLink
                        ? dos_.PathFacts(resolved_.path, true)
                        : link;
    }
    return *name_facts_;
  }
  const std::optional<FileFacts>& HandleFacts() {
    if (!handle_facts_) handle_facts_ = dos_.HandleFacts(pending_->handle);
    return *handle_facts_;
  }
  // The facts of the name itself: a link is kSymbolicLink.
  const std::optional<FileFacts>& LinkFacts() {
    if (!link_facts_) link_facts_ = dos_.PathFacts(resolved_.path, false);
    return *link_facts_;
  }

  ChannelTable& table_;
  Dos& dos_;
  std::string_view name_;
  FileNumber number_;
  ChannelMode mode_;
  std::optional<int> buffer_length_;
  const OpenRules& rules_;
  bool writing_;
  ResolvedName resolved_;
  std::string real_path_;
  std::string model_;
  FileChannel* pending_ = nullptr;
  std::optional<std::optional<FileFacts>> name_facts_;
  std::optional<std::optional<FileFacts>> handle_facts_;
  std::optional<std::optional<FileFacts>> link_facts_;
};

Refusal Opening::SameAsAnotherFile() {
  if (!writing_ || rules_.other_files.empty()) return kPasses;
  const std::optional<FileFacts>& facts = NameFacts();
  if (!facts) return kPasses;  // nothing there yet, or the open will say why
  for (std::string_view other : rules_.other_files) {
    const std::optional<FileFacts> theirs = table_.FactsOfName(ResolveFileName(dos_, other).path);
    if (theirs && theirs->IsSameFile(*facts)) {
      return std::string(name_) + ": the same file as " + std::string(other) +
             "; not written through";
    }
  }
  return kPasses;
}

Refusal Opening::UntrustedLink() {
  if (!rules_.trusted_links_only) return kPasses;
  const std::optional<FileFacts>& link = LinkFacts();
  if (!link || link->kind != FileKind::kSymbolicLink) return kPasses;
  const std::optional<FileFacts>& named = NameFacts();
  if (!named) return kPasses;  // a link to nothing: the open says why
  auto trusted = [&](std::uint32_t owner) {
    return owner == dos_.RunningUser() || owner == named->owner;
  };
  if (!trusted(link->owner)) {
    return std::string(name_) + ": a symbolic link of " + dos_.UserName(link->owner) +
           "'s to a file of " + dos_.UserName(named->owner) + "'s; not followed";
  }
  // Every further link on the way is held to the same rule: a trusted
  // link into a folder that others may write leads on only through links
  // that they may not plant.
  for (const LinkOnTheWay& further : dos_.LinksOnTheWay(resolved_.path)) {
    if (trusted(further.owner)) continue;
    return std::string(name_) + ": leads through " + further.path + ", a symbolic link of " +
           dos_.UserName(further.owner) + "'s, to a file of " + dos_.UserName(named->owner) +
           "'s; not followed";
  }
  return kPasses;
}

// The current folder is locked from the start of the run; the folder of a
// file reached through a link is locked here, before the file is read, so
// that no other run can replace the file between this run's reading and
// its own replacement of it.
Refusal Opening::RealFolderNotLocked() {
  if (!rules_.lock_real_folder) return kPasses;
  // No link, or nothing there: the file lies in the current folder.
  const std::optional<FileFacts>& link = LinkFacts();
  if (!link || link->kind != FileKind::kSymbolicLink) return kPasses;
  const std::string real = dos_.FinalPath(resolved_.path);
  real_path_ = real;
  // A link to a file of this folder, or a link to nothing.
  if (real == resolved_.path || !NameFacts()) return kPasses;
  const FolderLock lock = dos_.LockFolder(real);
  switch (lock.state) {
    case FolderLock::State::kLocked: return kPasses;
    case FolderLock::State::kUnavailable:
      table_.WriteNoteOnce(FolderLockRefusal(real, lock));
      return kPasses;
    case FolderLock::State::kHeld:
    case FolderLock::State::kRefused: break;
  }
  return FolderLockRefusal(real, lock);
}

Refusal Opening::NotOnADisk() {
  if (!rules_.disk_files_only) return kPasses;
  // A name that may not be a link is looked at as itself: a link to a
  // device is refused as a link, by the open.
  const std::optional<FileFacts>& facts = rules_.no_links ? LinkFacts() : NameFacts();
  if (!facts || IsDiskFile(facts->kind) || facts->kind == FileKind::kSymbolicLink) {
    return kPasses;
  }
  return NotDiskFile(name_, facts->kind);
}

// One file reached under another name (a link to it): the resolved paths
// differ, the file does not.
Refusal Opening::OpenUnderAnotherName() {
  const bool open = writing_ && table_.AnyChannel([&](const FileChannel& other) {
    return dos_.SameFile(other.handle, pending_->handle);
  });
  return open ? kRefused : kPasses;
}

Refusal Opening::OpenIsNotOnADisk() {
  if (!rules_.disk_files_only) return kPasses;
  const std::optional<FileFacts>& facts = HandleFacts();
  if (!facts || IsDiskFile(facts->kind)) return kPasses;
  return NotDiskFile(name_, facts->kind);
}

Refusal Opening::NotTheKnownFile() {
  if (rules_.known_file == nullptr) return kPasses;
  const std::optional<FileFacts>& facts = HandleFacts();
  if (!facts) return kPasses;
  std::optional<FileFacts>& known = *rules_.known_file;
  if (!known) {
    known = facts;
    return kPasses;
  }
  if (rules_.unchanged_since_known) {
    if (facts->IsUnchangedSince(*known)) return kPasses;
    return ChangedDuringTheRun(name_);
  }
  if (known->IsSameFile(*facts)) return kPasses;
  return std::string(name_) + ": another file than the one this run wrote (replaced since); " +
         (writing_ ? "not written through" : "not read");
}

Refusal Opening::HasAnotherName() {
  if (!writing_ || !rules_.no_links) return kPasses;
  const std::optional<FileFacts>& facts = HandleFacts();
  if (!facts || facts->links <= 1) return kPasses;
  return std::string(name_) + ": has " + std::to_string(facts->links) +
         " names (a hard link); not written through";
}

Refusal Opening::RightsCannotBeNarrowed() {
  if (mode_ != ChannelMode::kOutput || model_.empty()) return kPasses;
  if (!dos_.NarrowAccessRights(pending_->handle, model_).failed) return kPasses;
  const std::optional<FileFacts> facts = dos_.HandleFacts(pending_->handle);
  const std::string owner = facts ? dos_.UserName(facts->owner) : "another user";
  return std::string(name_) + ": owned by " + owner +
         "; cannot narrow its permissions to those of " + std::string(rules_.rights_model) +
         " (remove it)";
}

// One refusal of the opening: the number it raises and the check that
// finds it; or a step between the checks that works out what the later ones
// look at, which refuses nothing and so has no number (a name's unknown
// drive raises 68 as the name is resolved).
struct OpeningCheck {
  ErrorNumber number = 0;
  Refusal (Opening::*refuses)() = nullptr;
  void (Opening::*resolves)() = nullptr;
};

// Before DOS is asked, in this order. A refusal here leaves nothing behind.
constexpr OpeningCheck kBeforeTheOpen[] = {
    {error::kBadFileNameOrNumber, &Opening::EmptyName},
    {.resolves = &Opening::ResolveName},
    {error::kBadFileNameOrNumber, &Opening::NumberOutOfRange},
    {error::kFileAlreadyOpen, &Opening::NumberInUse},
    {error::kIllegalFunctionCall, &Opening::BufferLengthOutOfRange},
    {error::kDeviceUnavailable, &Opening::ReservedDevice},
    {error::kOutOfMemory, &Opening::NoRoomForBlock},
    {error::kFileAlreadyOpen, &Opening::OpenUnderAnotherNumber},
    {.resolves = &Opening::ResolveRightsModel},
    {error::kPathFileAccessError, &Opening::UntrustedLink},
    {error::kPermissionDenied, &Opening::RealFolderNotLocked},
    {error::kFileAlreadyOpen, &Opening::SameAsAnotherFile},
    {error::kDeviceUnavailable, &Opening::NotOnADisk},
};

// Once DOS has opened the file, in this order. A refusal closes the handle
// again before it is raised; a file that the opening created stays, empty.
constexpr OpeningCheck kOfTheOpenFile[] = {
    {error::kFileAlreadyOpen, &Opening::OpenUnderAnotherName},
    {error::kDeviceUnavailable, &Opening::OpenIsNotOnADisk},
    {error::kPathFileAccessError, &Opening::NotTheKnownFile},
    {error::kPathFileAccessError, &Opening::HasAnotherName},
    {error::kPathFileAccessError, &Opening::RightsCannotBeNarrowed},
};

// Raises the first refusal of `checks`; `before_raising` runs first.
template <std::size_t kCount, typename BeforeRaising>
void RefuseByTheFirst(Opening& opening, const OpeningCheck (&checks)[kCount],
                      BeforeRaising before_raising) {
  for (const OpeningCheck& check : checks) {
    if (check.resolves != nullptr) {
      (opening.*check.resolves)();
    } else if (Refusal refusal = (opening.*check.refuses)()) {
      before_raising();
      RaiseRunError(check.number, std::move(*refusal));
    }
  }
}

// A handle that the opening got from DOS only to close it again. If a
// failure unwinds before it is given up, it is closed quietly, so no handle
// outlives the failed open.
class PassingHandle {
 public:
  PassingHandle(ChannelTable& table, DosHandle handle) : table_(table), handle_(handle) {}
  ~PassingHandle() {
    if (handle_) table_.CloseQuietly(*handle_);
  }
  PassingHandle(const PassingHandle&) = delete;
  PassingHandle& operator=(const PassingHandle&) = delete;

  // DOS took the handle back (its close answered, in either way).
  void GivenUp() { handle_.reset(); }

 private:
  ChannelTable& table_;
  std::optional<DosHandle> handle_;
};

// Closes `handle`, which the opening got only to close it again; true when
// DOS refused the close.
bool CloseGotten(ChannelTable& table, DosHandle handle) {
  PassingHandle passing(table, handle);
  const bool refused = table.dos().Close(handle).failed;
  passing.GivenUp();
  return refused;
}

// The DOS calls that open the file of a half-built channel: the open, the
// create step for a missing file, the open again, and the answer to each
// refusal by the mode and its code.
class DosOpening {
 public:
  DosOpening(ChannelTable& table, FileChannel& channel, ChannelMode mode, const OpenRules& rules,
             std::string_view name, const std::string& model)
      : table_(table),
        dos_(table.dos()),
        channel_(channel),
        name_(name),
        model_(model),
        access_(AccessFor(mode)),
        mode_(mode),
        is_input_(mode == ChannelMode::kInput),
        is_append_(mode == ChannelMode::kAppend),
        no_links_(rules.no_links) {}

  // Leaves the handle in the channel, or raises.
  void Run() {
    if (TryOpen()) return;
    std::uint16_t refusal = refusal_;
    if (is_append_ && refusal == dos_error::kAccessDenied) refusal = RetryWriteOnly(false);
    if (is_input_ || refusal != dos_error::kFileNotFound) RefuseOpen(refusal, false);
    CreateIfStillMissing();
    if (TryOpen()) return;
    if (is_append_ && refusal_ == dos_error::kAccessDenied) RetryWriteOnly(true);
    RefuseOpen(refusal_, true);
  }

 private:
  // A file whose real path the opening knows is opened by it: in the folder
  // that the run locked for it, not wherever the links lead by now.
  DosResult Open(DosAccess wanted) {
    const std::string& path =
        channel_.final_path.empty() ? channel_.resolved_path : channel_.final_path;
    return no_links_ ? dos_.OpenWithoutLinks(path, wanted) : dos_.Open(path, wanted);
  }

  bool TryOpen() {
    const DosResult opened = Open(access_);
    if (opened.failed) {
      refusal_ = opened.value;
      return false;
    }
    channel_.handle = opened.value;
    return true;
  }

  [[noreturn]] void RefuseAccess();
  [[noreturn]] void RefuseOpen(std::uint16_t code, bool after_create);
  std::uint16_t RetryWriteOnly(bool after_create);
  void CreateIfStillMissing();
  [[noreturn]] void RefuseCreate(std::uint16_t code);

  ChannelTable& table_;
  Dos& dos_;
  FileChannel& channel_;
  std::string_view name_;
  const std::string& model_;
  DosAccess access_;
  ChannelMode mode_;
  bool is_input_;
  bool is_append_;
  bool no_links_;
  std::uint16_t refusal_ = 0;  // the code of the last refused open
};

// A link that may not be followed, and a file of someone else's that may
// not be written, have their own lines on standard error.
void DosOpening::RefuseAccess() {
  if (no_links_) {
    const bool plain_refusal =
        table_.version().HasExtendedError() && dos_.ExtendedError() == dos_error::kAccessDenied;
    const std::optional<FileFacts> facts = dos_.PathFacts(channel_.resolved_path, false);
    if (facts && facts->kind == FileKind::kSymbolicLink) {
      RaiseRunError(error::kPathFileAccessError,
                    std::string(name_) + ": a symbolic link; " +
                        (is_input_ ? "not read" : "not written through"));
    }
    if (facts && facts->kind == FileKind::kRegular && plain_refusal && !is_input_) {
      RaiseRunError(error::kPathFileAccessError, std::string(name_) + ": owned by " +
                                                     dos_.UserName(facts->owner) +
                                                     " and may not be written (remove it)");
    }
  }
  RaiseDosFailure(table_);
}

// The answer to a refused open, by whether the file was just created.
void DosOpening::RefuseOpen(std::uint16_t code, bool after_create) {
  if (code == dos_error::kAccessDenied) RefuseAccess();
  RaiseRunError(DosRefusalNumber(after_create ? RefusedCall::kOpenAfterCreate : RefusedCall::kOpen,
                                 mode_, code));
}

// An append channel is only ever opened for reading and writing: when only
// write access would be granted, the open fails with 75. Any other refusal
// of the retry is taken as a refusal of the attempt it repeats; the one that
// calls for creating the file is given back to the caller.
std::uint16_t DosOpening::RetryWriteOnly(bool after_create) {
  const DosResult retry = Open(DosAccess::kWrite);
  if (!retry.failed) {
    if (CloseGotten(table_, retry.value)) RaiseDosFailure(table_);
    RaiseRunError(error::kPathFileAccessError);
  }
  if (retry.value == dos_error::kAccessDenied) RefuseAccess();
  if (after_create || retry.value != dos_error::kFileNotFound) {
    RefuseOpen(retry.value, after_create);
  }
  return retry.value;
}

// The file is made only if it still does not exist: a file that appeared
// since the open (or that the open failed to find) keeps its bytes, and is
// opened again like any other.
void DosOpening::CreateIfStillMissing() {
  const std::string& path = channel_.resolved_path;
  DosResult created;
  if (!table_.version().HasExtendedError()) {
    created = dos_.Create(path);
  } else if (!model_.empty() && !is_input_) {
    created = dos_.CreateNewLike(path, model_);
  } else {
    created = dos_.CreateNew(path);
  }
  const bool appeared = created.failed && created.value == dos_error::kFileExists;
  if (appeared) return;
  if (created.failed) RefuseCreate(created.value);
  if (CloseGotten(table_, created.value)) RaiseDosFailure(table_);
}

void DosOpening::RefuseCreate(std::uint16_t code) {
  const RefusalFacts facts{.no_room = NoRoomForEntry(dos_, table_.version(), code)};
  RaiseRunError(DosRefusalNumber(RefusedCall::kCreate, mode_, code, facts));
}

}  // namespace

void ChannelTable::OpenChannel(std::string_view name, FileNumber number, ChannelMode mode,
                               std::optional<int> buffer_length, bool replace_on_close,
                               const OpenRules& rules) {
  Opening opening(*this, name, number, mode, buffer_length, rules);
  RefuseByTheFirst(opening, kBeforeTheOpen, [] {});

  // The block goes back to the string space whenever `pending` is dropped,
  // so no failure before the channel joins the table leaves it taken.
  auto pending = std::make_unique<FileChannel>(space_, opening.BufferBytes());
  pending->number = number;
  std::string real_path = opening.RealPath();
  pending->resolved_path = opening.TakeResolvedPath();
  if (opening.FoundNoLink()) pending->final_path = pending->resolved_path;
  // The real file is worked out once: a link changed since leads nowhere
  // else.
  if (rules.real_path != nullptr && rules.real_path->empty()) {
    if (!real_path.empty()) pending->final_path = real_path;
    *rules.real_path = std::move(real_path);
  } else if (rules.real_path != nullptr) {
    pending->final_path = *rules.real_path;
  }
  OpenFile(*pending, mode, rules, name, opening.model());
  opening.SetPending(*pending);
  RefuseByTheFirst(opening, kOfTheOpenFile, [&] { CloseQuietly(pending->handle); });
  if (const std::optional<FileFacts> facts = dos_.HandleFacts(pending->handle)) {
    pending->names_when_opened = facts->links;
    pending->facts_when_opened = facts;
    RememberOpenedFile(pending->resolved_path, *facts);
  }

  pending->more_data = true;
  FileChannel& channel = *pending;
  Enter(std::move(pending));
  SetUpOpenChannel(channel, mode, replace_on_close, rules, opening.model());
  if (channel.replacement) channel.replacement->keep_backup = rules.keep_backup;
}

// Opens the file of the half-built `channel`, leaving its handle in it.
// Raises the error that the mode and the refusal call for.
void ChannelTable::OpenFile(FileChannel& channel, ChannelMode mode, const OpenRules& rules,
                            std::string_view name, const std::string& model) {
  // The half-built channel is in ChannelBeingOpened during the DOS calls.
  struct OpeningNote {
    FileChannel*& note;
    OpeningNote(FileChannel*& held, FileChannel& opened) : note(held) { note = &opened; }
    ~OpeningNote() { note = nullptr; }
    OpeningNote(const OpeningNote&) = delete;
    OpeningNote& operator=(const OpeningNote&) = delete;
  } note(being_opened_, channel);
  DosOpening(*this, channel, mode, rules, name, model).Run();
}

void ChannelTable::SetUpOpenChannel(FileChannel& channel, ChannelMode mode, bool replace_on_close,
                                    const OpenRules& rules, const std::string& model) {
  const DosResult information = dos_.GetDeviceInformation(channel.handle);
  if (information.failed) RaiseRunError(error::kDeviceIoError);
  ChannelMode recorded = mode;
  if ((information.value & kDeviceIsCharacterDevice) != 0) {
    channel.is_character_device = true;
    const auto raw = static_cast<std::uint16_t>((information.value | kDeviceIsRaw) & 0x00FF);
    if (dos_.SetDeviceInformation(channel.handle, raw).failed) {
      RaiseRunError(error::kDeviceIoError);
    }
    channel.buffer_size = 1;
    if (mode == ChannelMode::kAppend) recorded = ChannelMode::kOutput;
  }
  channel.mode = static_cast<std::uint8_t>(recorded);
  if (channel.is_character_device) return;
  const bool fresh = mode == ChannelMode::kOutput && rules.fresh_file && !model.empty();
  if (mode == ChannelMode::kOutput && (replace_on_close || fresh)) {
    // The file has shown that it may be written; the channel writes a
    // file of its own instead.
    {
      ClosingNote closing(*this, channel);
      if (dos_.Close(channel.handle).failed) {
        RaiseDosFailure(*this, HandleAfterFailure::kClosedByTheCall);
      }
    }
    if (!fresh) {
      BeginReplacement(*this, channel);
      return;
    }
    // The run's working file is the new one from now on; one that cannot
    // be looked at is known by the next opening, as at a first one.
    const std::optional<FileFacts> facts = BeginFreshFile(*this, channel, model);
    if (rules.known_file != nullptr) *rules.known_file = facts;
    if (facts) {
      channel.names_when_opened = facts->links;
      RememberOpenedFile(channel.resolved_path, *facts);
    }
  }
  if (mode == ChannelMode::kOutput) channel.truncate_mark = true;
  if (mode == ChannelMode::kAppend) PositionForAppend(channel);
}

void ChannelTable::PositionForAppend(FileChannel& channel) {
  const DosSeekResult end = dos_.MoveFilePointer(channel.handle, SeekOrigin::kEnd, 0);
  if (end.failed) RaiseRunError(error::kBadRecordNumber);
  const std::uint32_t length = end.position;
  if (length == 0) return;

  const std::uint32_t window =
      length < kAppendWindowBytes ? 0 : length - static_cast<std::uint32_t>(kAppendWindowBytes);
  if (dos_.MoveFilePointer(channel.handle, SeekOrigin::kStart, static_cast<std::int32_t>(window))
          .failed) {
    RaiseRunError(error::kBadRecordNumber);
  }
  std::uint32_t count = 0;
  {
    ClosingNote note(*this, channel);
    while (NextByte(*this, channel)) ++count;
  }
  // The bytes read lie in the buffer that output uses; they are dropped
  // before the last move, so a refused move leaves nothing to write.
  channel.byte_count = 0;
  channel.position = 0;
  if (dos_.MoveFilePointer(channel.handle, SeekOrigin::kStart,
                           static_cast<std::int32_t>(window + count))
          .failed) {
    RaiseRunError(error::kBadRecordNumber);
  }
}

}  // namespace trovelin
