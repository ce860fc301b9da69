/*
 * Gathers the bytes of a contact list in memory and sends them in pieces to standard output or to
 * the temporary file of a ReplacedFile. Open settles whether the name may be taken and only then
 * swaps the handle from standard output to the new file. Write, Rewind and Flush share the buffer
 * and the flag that tells whether bytes have left it. Commit sends the rest and, for a file, has
 * the ReplacedFile put it in place. Refusals leave through RefusePrepare and do not return to the
 * caller.
 */
#include "exports/contact_list_file.h"

#include <array>
#include <span>

#include "errors/diagnostic.h"
#include "exports/prepare_refusal.h"

namespace trovelin {
namespace {

// A threshold, not a cap: one long Write may grow the buffer past it before the flush.
constexpr std::size_t kBufferBytes = std::size_t{32} * 1024;
// What is read of an existing file to tell whether it may be replaced.
constexpr std::size_t kStartBytes = 64;

}  // namespace

std::string ListStoppedLine(std::string_view shown, bool to_standard_output) {
  if (to_standard_output) return "the run stopped before the contact list was complete";
  return "the run stopped before the contact list was complete; " + std::string(shown) +
         " was not made";
}

ContactListFile::ContactListFile(Dos& dos, std::string path, std::string shown, std::string what)
    : dos_(dos), path_(std::move(path)), shown_(std::move(shown)), what_(std::move(what)) {
  buffer_.reserve(kBufferBytes);
}

void ContactListFile::Refuse(const std::string& what) {
  const std::string reason = dos_.FailureReason();
  RefusePrepare(what + (reason.empty() ? "" : ": " + reason));
}

// The name is looked up first and the opened handle after it; both must be the same file, or the
// bytes judged could belong to another one.
bool ContactListFile::MayReplace(Replaceable replaceable) {
  const std::optional<FileFacts> facts = dos_.PathFacts(path_, false);
  if (!facts || facts->kind != FileKind::kRegular || facts->links != 1) return false;
  const DosResult opened = dos_.OpenWithoutLinks(path_, DosAccess::kRead);
  if (opened.failed) return false;
  std::array<std::uint8_t, kStartBytes> start{};
  const DosResult read = dos_.Read(opened.value, start);
  const std::optional<FileFacts> opened_facts = dos_.HandleFacts(opened.value);
  // Closed before the results are judged, so no return below leaves the handle open.
  dos_.Close(opened.value);
  if (read.failed || !opened_facts || !opened_facts->IsSameFile(*facts)) return false;
  // An empty file passes an empty view here.
  if (!replaceable(std::string_view(reinterpret_cast<const char*>(start.data()), read.value))) {
    return false;
  }
  replaced_ = facts;
  return true;
}

void ContactListFile::Open(const std::string& rights_model, Replaceable replaceable,
                           std::string_view how_to_replace) {
  if (IsStandardOutput()) return;
  if (dos_.PathFacts(path_, false) && (replaceable == nullptr || !MayReplace(replaceable))) {
    RefusePrepare(shown_ + ": exists, and " + what_ +
                  " is never written over; move it away (or name another file with -o" +
                  std::string(how_to_replace) + ")");
  }
  ReplacedFilePlan plan;
  plan.target = path_;
  // A file accepted for replacing is replaced; otherwise a name that
  // appears meanwhile is kept.
  plan.if_taken = replaced_ ? IfNameTaken::kReplace : IfNameTaken::kKeep;
  plan.rights_model = rights_model;
  plan.words.shown = shown_;
  plan.words.noun = "contact list";
  plan.words.not_done = "nothing written";
  plan.words.stopped = ListStoppedLine(shown_, false);
  plan.words.folder_shown = "its folder";
  file_ = std::make_unique<ReplacedFile>(dos_, std::move(plan));
  if (ReplacedFileOutcome failure = file_->Begin()) RefusePrepare(std::move(failure->line));
  handle_ = file_->handle();
}

void ContactListFile::Write(std::string_view bytes) {
  buffer_ += bytes;
  if (buffer_.size() >= kBufferBytes) Flush();
}

void ContactListFile::Rewind() {
  buffer_.clear();
  // Nothing has left the buffer, so clearing it was enough.
  if (!given_) return;
  if (dos_.MoveFilePointer(handle_, SeekOrigin::kStart, 0).failed) {
    Refuse(shown_ + ": cannot write");
  }
  // A write of no bytes cuts the file where it stands.
  if (dos_.Write(handle_, {}).failed) Refuse(shown_ + ": cannot write");
  given_ = false;
}

void ContactListFile::Flush() {
  std::string_view rest = buffer_;
  // Set only when there are bytes: an empty flush leaves standard output rewindable.
  if (!rest.empty()) given_ = true;
  while (!rest.empty()) {
    // At most 65024 bytes a call: 150000 go as 65024, 65024 and 19952. The count is never 0, since
    // a write of no bytes would cut the file.
    const std::size_t count = std::min<std::size_t>(rest.size(), 65535 - 511);
    const DosResult written = dos_.Write(
        handle_,
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(rest.data()), count));
    if (written.failed) Refuse(shown_ + ": cannot write");
    if (written.value < count) RefusePrepare(shown_ + ": cannot write: the disk is full");
    rest.remove_prefix(count);
  }
  buffer_.clear();
}

void ContactListFile::Commit() {
  // Comes before the return for standard output, which would otherwise lose the last bytes below
  // the threshold.
  Flush();
  if (IsStandardOutput()) return;
  // The file accepted for replacing must still be the one at the name:
  // under the folder's lock no run can change it, another program still
  // could.
  const auto still_the_accepted_file = [this]() -> ReplacedFileOutcome {
    if (!replaced_) return std::nullopt;
    const std::optional<FileFacts> now = dos_.PathFacts(path_, false);
    // A name that has vanished passes too: no changed file is there to lose.
    if (!now || now->IsUnchangedSince(*replaced_)) return std::nullopt;
    ReplacedFileFailure changed;
    changed.step = ReplacedFileFailure::Step::kCheck;
    changed.line = shown_ + ": changed by another program meanwhile; nothing written";
    return changed;
  };
  ReplacedFileOutcome failure = file_->Commit(still_the_accepted_file);
  // A folder not flushed leaves the list in place: it is said, and the
  // step goes on.
  if (failure && failure->step == ReplacedFileFailure::Step::kFolderFlush) {
    WriteDiagnostic(dos_, failure->line);
    return;
  }
  if (failure) RefusePrepare(std::move(failure->line));
}

}  // namespace trovelin
