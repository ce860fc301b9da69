// ReplacedFile: a file written whole under a temporary name beside the file
// it stands for, and put in that file's place in one step, or not at all.
// Every file that a run puts in place goes through it: a channel's file
// replaced on close or made new (linefile/file_replacement.h), a backup
// (linefile/file_backup.h), a file that a caller writes through it.
// Nothing else renames a file.
//
// Calling sequence:
//   ReplacedFile file(dos, plan);          // nothing is touched yet
//   if (auto failure = file.Begin()) ...   // lock, leftover, create, guard
//   ... write through file.handle() ...
//   if (auto failure = file.Commit(check)) ...  // flush, rights, close,
//                                                // check, rename, folder
//   (or file.PutInPlaceOpen() for a file renamed before its first byte)
//   ~ReplacedFile / file.Discard()        // before the rename: removed
//
// 1. Begin locks the folder of the target (Dos::LockFolder): held by
//    another run or refused, a kLock failure; a folder without locks is said
//    through `plan.note` (the run goes on). It creates the temporary file
//    (TemporaryName: one spelling for every file), never over an existing
//    file: private until the commit (Dos::CreatePrivate), or no more open
//    than `plan.rights_model` (Dos::CreateNewLike). A leftover of that name
//    is an interrupted run's when it is a plain file and the lock is held:
//    it is removed with a line, and the create tried once more; any other
//    leftover is a kLeftover failure. From before its create (under the
//    lock) to its rename, a guarded file is the one that a request to end
//    the process removes (Dos::GuardTemporaryFile), with `words.stopped`.
//    A backup (`plan.link_to`) is made as a second name of that file
//    instead (Dos::Link), or, where no second names are made, created
//    private for the caller to fill (made_by_link() false).
// 2. The caller writes through handle().
// 3. Commit: the file is written through to stable storage (kSync), given
//    the rights of the file it replaces (owner, group, bits, ACL and
//    attributes: Dos::CopyAccessRights of `plan.rights_of`; kRights),
//    closed (kClose), `check` asked (the caller's look just before the
//    rename; its failure is returned as it is), and renamed: over the
//    target, or never over an existing file (IfNameTaken::kKeep: a name
//    that appeared meanwhile is kept and the failure is kTaken). Then the
//    folder is written through: a folder that the run may not open (DOS
//    code 5, a plain refusal) is said through `plan.note`, any other
//    refusal is kFolderFlush; the file is in place either way. A target
//    that had other names (`target_names` > 1) is said: they keep the old
//    text. Every rename of every replaced file is in PutInPlace: a check
//    that must come before every rename goes there.
// 4. Discard (and the destructor) closes the temporary file where it is
//    open and removes it where it is not yet in place: the target keeps its
//    bytes. Doing it twice is harmless. Cleanup calls go through
//    `plan.quietly` and keep the reason of the failure being reported.
//
// Error handling: no step raises of its own; a device failure raised from
// inside a DOS call leaves the object as far as it got, for Discard. A
// failure comes back as soon as the refused call is known for what it is,
// so that the caller reads that call's extended error and reason. Its
// `line` is the one a user reads, in `plan.words`; a caller whose own
// report names the failure (the run's numbered report) may leave it
// unsaid.
#ifndef TROVELIN_LINEFILE_REPLACED_FILE_H_
#define TROVELIN_LINEFILE_REPLACED_FILE_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos.h"

namespace trovelin {

// What the user reads about one replaced file: the caller's words.
struct ReplacedFileWords {
  std::string shown;         // the file as lines name it (its own name, or a path)
  std::string target_shown;  // its real file (a link followed), where lines name that
  std::string folder_shown;  // the folder it is made in, as a person knows it
  std::string noun;          // what it is to the user: "the new NOUN", "the old NOUN"
  std::string not_done;      // after a line: "not replaced", "nothing written"
  std::string stopped;       // said when a request ends the process before the rename
};

// What the rename does with a name that is taken.
enum class IfNameTaken : std::uint8_t { kReplace, kKeep };

struct ReplacedFilePlan {
  std::string target;  // the resolved path put in place (links followed)
  ReplacedFileWords words;
  IfNameTaken if_taken = IfNameTaken::kReplace;
  // The file whose rights the commit gives the new one; empty: none given.
  std::string rights_of;
  // The file that the new one is made no more open than at its create
  // (Dos::CreateNewLike); empty: made private.
  std::string rights_model;
  // The file that a backup is made a second name of; empty: a new file.
  std::string link_to;
  bool guarded = true;                 // removed by a request to end the process
  bool flush_folder = true;            // the folder written through after the rename
  bool leftover_noted = true;          // a leftover's removal is said
  bool lock_unavailable_noted = true;  // a folder without locks is said
  // The platform keeps an extended error (Dos::ExtendedError) that tells
  // a plain refusal from a sharing one.
  bool extended_error = true;
  // A line said on the way (a folder without locks, a folder not flushed,
  // the old names of a file); the run goes on.
  std::function<void(const std::string&)> note;
  // Runs a cleanup call; by default with the failure reason kept.
  std::function<void(const std::function<void()>&)> quietly;
};

struct ReplacedFileFailure {
  enum class Step : std::uint8_t {
    kLock,         // the folder's lock held or refused
    kLeftover,     // a leftover that stays
    kCreate,       // the temporary file not made (`code`)
    kSync,         // written through: refused
    kRights,       // the rights not given
    kClose,        // the close refused
    kCheck,        // the caller's check before the rename
    kTaken,        // kKeep: the name was taken meanwhile
    kRename,       // the rename refused
    kFolderFlush,  // the folder not written through
  };
  Step step = Step::kCreate;
  std::uint16_t code = 0;  // the refused call's DOS code
  std::string reason;      // the platform's words for it, as it gave them
  std::string line;        // for standard error
};

using ReplacedFileOutcome = std::optional<ReplacedFileFailure>;

// The temporary file of `target` (a resolved path, or a name shown): the
// same folder, "." + its name + ".trovelin-new".
std::string TemporaryName(std::string_view target);

// Where the last name of a path begins.
std::size_t NameStart(std::string_view path);

// The line of a temporary file, shown as `temporary_shown`, that the folder
// refuses (DOS code 5): `reason` as the platform or the caller says it.
std::string CannotMakeLine(const ReplacedFileWords& words, std::string_view temporary_shown,
                           std::string_view reason);

class ReplacedFile {
 public:
  ReplacedFile(Dos& dos, ReplacedFilePlan plan);
  ~ReplacedFile();
  ReplacedFile(const ReplacedFile&) = delete;
  ReplacedFile& operator=(const ReplacedFile&) = delete;

  // Step 1.
  ReplacedFileOutcome Begin();
  // Step 3. `check`, when given, runs just before the rename.
  ReplacedFileOutcome Commit(const std::function<ReplacedFileOutcome()>& check = {});
  // The rename alone, the file left open (a file made new before its first
  // byte): no sync, no close, no folder flush.
  ReplacedFileOutcome PutInPlaceOpen();
  // Step 4.
  void Discard();

  DosHandle handle() const { return handle_; }
  bool made_by_link() const { return linked_; }
  bool leftover_removed() const { return leftover_removed_; }
  bool in_place() const { return in_place_; }
  const std::string& target() const { return plan_.target; }
  const std::string& temporary() const { return temporary_; }
  const std::string& temporary_shown() const { return temporary_shown_; }
  const ReplacedFilePlan& plan() const { return plan_; }
  // The names the target had, counted by the caller: more than one is said.
  void set_target_names(std::uint32_t names) { target_names_ = names; }
  std::uint32_t target_names() const { return target_names_; }

 private:
  enum class HandleState : std::uint8_t { kNone, kOpen, kClosing, kClosed };

  ReplacedFileOutcome Create(FolderLock::State lock);
  DosResult CreateOnce(bool guard_first);
  ReplacedFileOutcome PutInPlace();
  ReplacedFileFailure Failed(ReplacedFileFailure::Step step, std::uint16_t code,
                             std::string line = {});
  std::string Reason(std::string_view otherwise);
  void Quietly(const std::function<void()>& call);

  Dos& dos_;
  ReplacedFilePlan plan_;
  std::string temporary_;
  std::string temporary_shown_;
  DosHandle handle_ = 0;
  HandleState handle_state_ = HandleState::kNone;
  bool made_ = false;      // the temporary name is this object's file
  bool linked_ = false;    // made as a second name of `plan_.link_to`
  bool in_place_ = false;  // renamed: nothing left to remove
  bool leftover_removed_ = false;
  std::uint32_t target_names_ = 1;
};

}  // namespace trovelin

#endif  // TROVELIN_LINEFILE_REPLACED_FILE_H_
