#include "exports/contact_list_file.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "errors/diagnostic.h"
#include "exports/prepare_refusal.h"

namespace trovelin {
namespace {

constexpr std::size_t kBufferBytes = std::size_t{32} * 1024;

}  // namespace

std::string ListStoppedLine(std::string_view shown, bool to_standard_output) {
  if (to_standard_output) return "the run stopped before the contact list was complete";
  return "the run stopped before the contact list was complete; " + std::string(shown) +
         " was not made";
}

ContactListFile::ContactListFile(Dos& dos, std::string path, std::string shown,
                                 bool replace_own_list)
    : dos_(dos),
      path_(std::move(path)),
      shown_(std::move(shown)),
      replace_own_list_(replace_own_list) {
  buffer_.reserve(kBufferBytes);
}

void ContactListFile::Refuse(const std::string& what) {
  const std::string reason = dos_.FailureReason();
  RefusePrepare(what + (reason.empty() ? "" : ": " + reason));
}

void ContactListFile::Open(const std::string& rights_model) {
  if (IsStandardOutput()) return;
  if (const std::optional<FileFacts> there = dos_.PathFacts(path_, false)) {
    if (!replace_own_list_) {
      RefusePrepare(shown_ + ": exists, and a contact list is never written over; move it away " +
                    "(or name another file with -o, or replace a list made before with --force)");
    }
    if (there->kind != FileKind::kRegular || !BeginsWithTheHeader()) {
      RefusePrepare(shown_ + ": exists and is no list that --prepare made (its first line is " +
                    "not Name,E-mail); it is never written over, even with --force");
    }
    replaced_ = there;
  }
  ReplacedFilePlan plan;
  plan.target = path_;
  // Only the list made before is replaced; any other name is kept.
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

bool ContactListFile::BeginsWithTheHeader() {
  constexpr std::string_view kHeader = "Name,E-mail";
  const DosResult opened = dos_.OpenWithoutLinks(path_, DosAccess::kRead);
  if (opened.failed) return false;
  std::array<std::uint8_t, kHeader.size() + 2> start{};
  std::size_t got = 0;
  while (got < start.size()) {
    const DosResult read =
        dos_.Read(opened.value, std::span<std::uint8_t>(start).subspan(got, start.size() - got));
    if (read.failed || read.value == 0) break;
    got += read.value;
  }
  dos_.Close(opened.value);
  const std::string_view seen(reinterpret_cast<const char*>(start.data()), got);
  return seen.starts_with(kHeader) && seen.size() > kHeader.size() &&
         (seen[kHeader.size()] == '\r' || seen[kHeader.size()] == '\n');
}

void ContactListFile::Write(std::string_view bytes) {
  buffer_ += bytes;
  if (buffer_.size() >= kBufferBytes) Flush();
}

void ContactListFile::Rewind() {
  buffer_.clear();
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
  if (!rest.empty()) given_ = true;
  while (!rest.empty()) {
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
  Flush();
  if (IsStandardOutput()) return;
  // The list to be replaced may not have changed since it was looked at:
  // under the folder's lock no run can change it, another program still
  // could.
  ReplacedFileOutcome failure = file_->Commit([this]() -> ReplacedFileOutcome {
    if (!replaced_) return std::nullopt;
    const std::optional<FileFacts> there = dos_.PathFacts(path_, false);
    if (!there || there->IsUnchangedSince(*replaced_)) return std::nullopt;
    ReplacedFileFailure changed;
    changed.step = ReplacedFileFailure::Step::kCheck;
    changed.line = shown_ + ": made or changed by another program meanwhile; nothing written";
    return changed;
  });
  // A folder not flushed leaves the list in place: it is said, and the
  // step goes on.
  if (failure && failure->step == ReplacedFileFailure::Step::kFolderFlush) {
    WriteDiagnostic(dos_, failure->line);
    return;
  }
  if (failure) RefusePrepare(std::move(failure->line));
}

}  // namespace trovelin
