#include "exports/contact_list_file.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "errors/diagnostic.h"
#include "exports/prepare_refusal.h"
#include "linefile/file_replacement.h"

namespace trovelin {
namespace {

constexpr std::size_t kBufferBytes = std::size_t{32} * 1024;

std::string ShownName(std::string_view path) {
  const std::size_t separator = path.find_last_of("\\/");
  return std::string(separator == std::string_view::npos ? path : path.substr(separator + 1));
}

}  // namespace

ContactListFile::ContactListFile(Dos& dos, std::string path, std::string shown,
                                 bool replace_own_list)
    : dos_(dos),
      path_(std::move(path)),
      shown_(std::move(shown)),
      replace_own_list_(replace_own_list) {
  buffer_.reserve(kBufferBytes);
}

ContactListFile::~ContactListFile() {
  const std::string reason = dos_.FailureReason();
  if (open_) dos_.Close(handle_);
  if (made_) dos_.Delete(temporary_);
  dos_.RestoreFailureReason(reason);
}

void ContactListFile::Refuse(const std::string& what) {
  const std::string reason = dos_.FailureReason();
  RefusePrepare(what + (reason.empty() ? "" : ": " + reason));
}

void ContactListFile::Open(const std::string& rights_model) {
  if (IsStandardOutput()) return;
  const FolderLock lock = dos_.LockFolder(path_);
  if (lock.state == FolderLock::State::kHeld || lock.state == FolderLock::State::kRefused) {
    RefusePrepare(FolderLockRefusal(shown_, lock));
  }
  if (lock.state == FolderLock::State::kUnavailable) {
    WriteDiagnostic(dos_, FolderLockRefusal(shown_, lock));
  }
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
  temporary_ = ReplacementName(path_);
  const std::string temporary_shown = "." + ShownName(path_) + ".trovelin-new";
  auto create = [&]() {
    return rights_model.empty() ? dos_.CreatePrivate(temporary_)
                                : dos_.CreateNewLike(temporary_, rights_model);
  };
  DosResult created = create();
  if (created.failed && created.value == dos_error::kFileExists) {
    bool removed = false;
    if (std::optional<std::string> refusal =
            ClearLeftover(dos_, temporary_, temporary_shown, lock.state, removed)) {
      RefusePrepare(std::move(*refusal));
    }
    created = create();
  }
  if (created.failed) {
    if (created.value == dos_error::kFileExists) {
      RefusePrepare(temporary_shown + ": made by another run; nothing written");
    }
    Refuse(shown_ + ": cannot make " + temporary_shown);
  }
  handle_ = created.value;
  open_ = true;
  made_ = true;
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
  if (dos_.Commit(handle_).failed) Refuse(shown_ + ": cannot write");
  open_ = false;
  if (dos_.Close(handle_).failed) Refuse(shown_ + ": cannot write");
  // Nothing may have taken the name since it was found free (or changed
  // the list to be replaced): under the folder's lock no run can, another
  // program still could.
  if (const std::optional<FileFacts> there = dos_.PathFacts(path_, false)) {
    if (!replaced_ || !there->IsUnchangedSince(*replaced_)) {
      RefusePrepare(shown_ + ": made or changed by another program meanwhile; nothing written");
    }
  }
  if (dos_.Replace(temporary_, path_).failed) Refuse(shown_ + ": cannot put in place");
  made_ = false;
  const DosResult flushed = dos_.CommitDirectory(path_);
  if (flushed.failed) {
    const std::string reason = dos_.FailureReason();
    WriteDiagnostic(dos_, shown_ + ": in place, but its folder could not be flushed to the disk" +
                              (reason.empty() ? "" : " (" + reason + ")"));
  }
}

}  // namespace trovelin
