#include "linefile/replaced_file.h"

#include <string>
#include <utility>

#include "errors/diagnostic.h"
#include "linefile/folder_lock_line.h"

namespace trovelin {
namespace {

constexpr std::string_view kTemporaryPrefix = ".";
constexpr std::string_view kTemporarySuffix = ".trovelin-new";

// A refusal of DOS code 5 that is a plain refusal (no sharing or lock
// violation behind it): for the folder's flush, a folder the run may not
// open.
bool FolderMayNotBeOpened(Dos& dos, bool extended_error, DosResult refused) {
  return refused.value == dos_error::kAccessDenied &&
         (!extended_error || dos.ExtendedError() == dos_error::kAccessDenied);
}

const std::string& TargetShown(const ReplacedFileWords& words) {
  return words.target_shown.empty() ? words.shown : words.target_shown;
}

}  // namespace

std::size_t NameStart(std::string_view path) {
  const std::size_t separator = path.find_last_of("\\/");
  if (separator != std::string_view::npos) return separator + 1;
  return path.size() >= 2 && path[1] == ':' ? 2 : 0;
}

std::string CannotMakeLine(const ReplacedFileWords& words, std::string_view temporary_shown,
                           std::string_view reason) {
  return TargetShown(words) + ": cannot make the new " + words.noun + " " +
         std::string(temporary_shown) + " in " + words.folder_shown + ": " + std::string(reason);
}

std::string TemporaryName(std::string_view target) {
  const std::size_t start = NameStart(target);
  std::string name(target.substr(0, start));
  name += kTemporaryPrefix;
  name += target.substr(start);
  name += kTemporarySuffix;
  return name;
}

ReplacedFile::ReplacedFile(Dos& dos, ReplacedFilePlan plan)
    : dos_(dos),
      plan_(std::move(plan)),
      temporary_(TemporaryName(plan_.target)),
      temporary_shown_(TemporaryName(TargetShown(plan_.words))) {
  if (!plan_.note) plan_.note = [this](const std::string& line) { WriteDiagnostic(dos_, line); };
}

ReplacedFile::~ReplacedFile() { Discard(); }

void ReplacedFile::Quietly(const std::function<void()>& call) {
  if (plan_.quietly) {
    plan_.quietly(call);
    return;
  }
  const KeptFailureReason kept(dos_);
  call();
}

std::string ReplacedFile::Reason(std::string_view otherwise) {
  std::string reason = dos_.FailureReason();
  return reason.empty() ? std::string(otherwise) : reason;
}

ReplacedFileFailure ReplacedFile::Failed(ReplacedFileFailure::Step step, std::uint16_t code,
                                         std::string line) {
  return ReplacedFileFailure{
      .step = step, .code = code, .reason = dos_.FailureReason(), .line = std::move(line)};
}

ReplacedFileOutcome ReplacedFile::Begin() {
  const std::string& target_shown = TargetShown(plan_.words);
  const FolderLock lock = dos_.LockFolder(plan_.target);
  if (lock.state == FolderLock::State::kHeld || lock.state == FolderLock::State::kRefused) {
    return Failed(ReplacedFileFailure::Step::kLock, dos_error::kAccessDenied,
                  FolderLockLine(target_shown, lock));
  }
  if (lock.state == FolderLock::State::kUnavailable && plan_.lock_unavailable_noted) {
    plan_.note(FolderLockLine(target_shown, lock));
  }
  return Create(lock.state);
}

DosResult ReplacedFile::CreateOnce(bool guard_first) {
  const TemporaryGuard guard{
      .path = temporary_, .stopped = plan_.words.stopped, .puts_in_place = plan_.link_to.empty()};
  auto guarded = [&](const std::function<DosResult()>& make) {
    if (guard_first) dos_.GuardTemporaryFile(guard);
    const DosResult made = make();
    if (made.failed && guard_first) dos_.GuardTemporaryFile({.path = temporary_, .release = true});
    if (!made.failed && plan_.guarded && !guard_first) dos_.GuardTemporaryFile(guard);
    return made;
  };
  if (!plan_.link_to.empty()) {
    // A backup: a second name of the file, made whole at once.
    const DosResult linked = guarded([&] { return dos_.Link(plan_.link_to, temporary_); });
    if (!linked.failed) {
      linked_ = true;
      made_ = true;
      return linked;
    }
    if (linked.value != dos_error::kInvalidFunction) return linked;
    // The file system makes no second names: a copy, filled by the caller.
  }
  return guarded([&] {
    return plan_.rights_model.empty() ? dos_.CreatePrivate(temporary_)
                                      : dos_.CreateNewLike(temporary_, plan_.rights_model);
  });
}

ReplacedFileOutcome ReplacedFile::Create(FolderLock::State lock) {
  // The temporary name is taken only by a file of its own: a leftover
  // there is looked at when the create finds it. The name is guarded
  // under the folder's lock from before its create, so that no request
  // finds the file made and unguarded (a leftover there is the run's to
  // remove anyway); a name that the run does not get is not.
  const bool guard_first = plan_.guarded && lock == FolderLock::State::kLocked;
  DosResult created = CreateOnce(guard_first);
  if (created.failed && created.value == dos_error::kFileExists) {
    const std::optional<FileFacts> leftover = dos_.PathFacts(temporary_, false);
    if (leftover) {
      if (leftover->kind != FileKind::kRegular) {
        return Failed(
            ReplacedFileFailure::Step::kLeftover, created.value,
            temporary_shown_ + ": in the way and not a file of this program's; remove it");
      }
      if (lock != FolderLock::State::kLocked) {
        return Failed(ReplacedFileFailure::Step::kLeftover, created.value,
                      temporary_shown_ +
                          ": in the way, and without the folder's lock it may be another run's; "
                          "remove it if no run is working");
      }
      if (dos_.Delete(temporary_).failed) {
        return Failed(ReplacedFileFailure::Step::kLeftover, created.value,
                      temporary_shown_ + ": left by an interrupted run and cannot be removed");
      }
      if (plan_.leftover_noted) {
        WriteDiagnostic(dos_, temporary_shown_ + ": removed, left by an interrupted run");
      }
      leftover_removed_ = true;
    }
    created = CreateOnce(guard_first);
  }
  if (created.failed) {
    std::string line;
    if (created.value == dos_error::kAccessDenied) {
      // The folder refuses the new file, or has no room for its name.
      line = CannotMakeLine(plan_.words, temporary_shown_, Reason("Path/File access error"));
    } else if (created.value == dos_error::kFileExists) {
      line = temporary_shown_ + ": made by another run; " + plan_.words.not_done;
    } else {
      line = plan_.words.shown + ": cannot make " + temporary_shown_ + ": " +
             Reason("the system refused");
    }
    return Failed(ReplacedFileFailure::Step::kCreate, created.value, std::move(line));
  }
  if (!linked_) {
    handle_ = created.value;
    handle_state_ = HandleState::kOpen;
    made_ = true;
  }
  return std::nullopt;
}

ReplacedFileOutcome ReplacedFile::Commit(const std::function<ReplacedFileOutcome()>& check) {
  if (handle_state_ == HandleState::kOpen) {
    if (const DosResult synced = dos_.Commit(handle_); synced.failed) {
      return Failed(ReplacedFileFailure::Step::kSync, synced.value,
                    plan_.words.shown + ": cannot write: " + Reason("the system refused"));
    }
    if (!plan_.rights_of.empty()) {
      if (const DosResult given = dos_.CopyAccessRights(plan_.rights_of, handle_); given.failed) {
        return Failed(ReplacedFileFailure::Step::kRights, given.value,
                      plan_.words.shown + ": cannot give the new " + plan_.words.noun +
                          " the rights of the old one (" + Reason("Path/File access error") +
                          "); the " + plan_.words.noun + " is unchanged");
      }
    }
    handle_state_ = HandleState::kClosing;
    const DosResult closed = dos_.Close(handle_);
    handle_state_ = HandleState::kClosed;
    if (closed.failed) {
      return Failed(ReplacedFileFailure::Step::kClose, closed.value,
                    plan_.words.shown + ": cannot write: " + Reason("the system refused"));
    }
  }
  if (check) {
    if (ReplacedFileOutcome refused = check()) return refused;
  }
  if (ReplacedFileOutcome refused = PutInPlace()) return refused;
  if (plan_.flush_folder) {
    const DosResult flushed = dos_.CommitDirectory(plan_.target);
    if (flushed.failed) {
      // The new file is complete and in place. A folder that this run may
      // not open (only write and search) cannot be flushed: the rename
      // reaches the disk as the system writes it back. Failing now would
      // have the user do the same work again.
      const std::string line = plan_.words.shown + ": the new " + plan_.words.noun +
                               " is in place, but its folder could not be flushed to the disk (" +
                               Reason("Path/File access error") + ")";
      if (!FolderMayNotBeOpened(dos_, plan_.extended_error, flushed)) {
        return Failed(ReplacedFileFailure::Step::kFolderFlush, flushed.value, line);
      }
      plan_.note(line);
    }
  }
  if (target_names_ > 1) {
    const std::uint32_t others = target_names_ - 1;
    plan_.note(plan_.words.shown + ": had " + std::to_string(others) +
               (others == 1 ? " other name (a hard link), which keeps"
                            : " other names (hard links), which keep") +
               " the old " + plan_.words.noun);
  }
  return std::nullopt;
}

ReplacedFileOutcome ReplacedFile::PutInPlaceOpen() {
  ReplacedFileOutcome refused = PutInPlace();
  // The file is the target now, and its handle the caller's.
  if (!refused) handle_state_ = HandleState::kNone;
  return refused;
}

ReplacedFileOutcome ReplacedFile::PutInPlace() {
  // Every rename of a replaced file is this one.
  const DosResult renamed = plan_.if_taken == IfNameTaken::kReplace
                                ? dos_.Replace(temporary_, plan_.target)
                                : dos_.RenameNew(temporary_, plan_.target);
  if (renamed.failed) {
    if (plan_.if_taken == IfNameTaken::kKeep && renamed.value == dos_error::kFileExists) {
      return Failed(
          ReplacedFileFailure::Step::kTaken, renamed.value,
          plan_.words.shown + ": made by another program meanwhile; " + plan_.words.not_done);
    }
    return Failed(ReplacedFileFailure::Step::kRename, renamed.value,
                  plan_.words.shown + ": cannot put in place: " + Reason("the system refused"));
  }
  in_place_ = true;
  made_ = false;
  return std::nullopt;
}

void ReplacedFile::Discard() {
  if (handle_state_ == HandleState::kOpen || handle_state_ == HandleState::kClosing) {
    // A close that a device failure cut short may or may not have freed
    // the handle: it is closed once more.
    handle_state_ = HandleState::kClosed;
    Quietly([&] { dos_.Close(handle_); });
  }
  if (made_) {
    made_ = false;  // nothing is left to remove after this
    Quietly([&] { dos_.Delete(temporary_); });
  }
}

}  // namespace trovelin
