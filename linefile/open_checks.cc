#include "linefile/open_checks.h"

#include <cstddef>
#include <vector>

#include "errors/run_error.h"
#include "linefile/file_replacement.h"

namespace trovelin {
namespace {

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

}  // namespace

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
  const std::vector<LinkOnTheWay> links = dos_.LinksOnTheWay(resolved_.path);
  // A link that the walk could not look at is followed by no rule.
  if (links.empty()) {
    return std::string(name_) + ": a symbolic link of " + dos_.UserName(link->owner) +
           "'s that cannot be looked at; not followed";
  }
  // A link is followed only where no one else could have planted it: it is
  // the run's own or the administrator's, or the owner's of its folder, who
  // may change that folder anyway. That its owner owns the file it leads to
  // does not make it trusted (anyone may link to a file of his own); but a
  // folder owner's link to a file that is not his is not followed either,
  // so that no one makes a run read for him what he may not read himself.
  bool first = true;
  for (const LinkOnTheWay& met : links) {
    const bool trusted = met.owner == dos_.RunningUser() || met.by_administrator ||
                         (met.owner == met.folder_owner && met.owner == named->owner);
    if (!trusted) {
      const std::string whose = "a symbolic link of " + dos_.UserName(met.owner) +
                                "'s in a folder of " + dos_.UserName(met.folder_owner) +
                                "'s to a file of " + dos_.UserName(named->owner) + "'s";
      return std::string(name_) + ": " +
             (first ? whose : "leads through " + met.path + ", " + whose) + "; not followed";
    }
    first = false;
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
  const std::string_view outcome = writing_ ? "not written through" : "not read";
  if (!known->IsSameFile(*facts)) {
    return std::string(name_) + ": another file than the one this run wrote (replaced since); " +
           std::string(outcome);
  }
  // The file the run wrote has the length it wrote, or another program has
  // written to it since.
  if (facts->size != known->size) {
    return std::string(name_) + ": " + std::to_string(facts->size) + " bytes long, not the " +
           std::to_string(known->size) + " this run wrote (changed by another program since); " +
           std::string(outcome);
  }
  return kPasses;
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

namespace {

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

}  // namespace

void RefuseBeforeTheOpen(Opening& opening) {
  RefuseByTheFirst(opening, kBeforeTheOpen, [] {});
}

void RefuseOfTheOpenFile(Opening& opening, const std::function<void()>& before_raising) {
  RefuseByTheFirst(opening, kOfTheOpenFile, before_raising);
}

}  // namespace trovelin
