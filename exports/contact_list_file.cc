#include "exports/contact_list_file.h"

#include <array>
#include <span>

#include "errors/diagnostic.h"
#include "exports/prepare_refusal.h"
#include "linefile/file_replacement.h"

namespace trovelin {
namespace {

constexpr std::size_t kBufferBytes = std::size_t{32} * 1024;
// What is read of an existing file to tell whether it may be replaced.
constexpr std::size_t kStartBytes = 64;

std::string ShownName(std::string_view path) {
  const std::size_t separator = path.find_last_of("\\/");
  return std::string(separator == std::string_view::npos ? path : path.substr(separator + 1));
}

}  // namespace

ContactListFile::ContactListFile(Dos& dos, std::string path, std::string shown, std::string what)
    : dos_(dos), path_(std::move(path)), shown_(std::move(shown)), what_(std::move(what)) {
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

bool ContactListFile::MayReplace(Replaceable replaceable) {
  const std::optional<FileFacts> facts = dos_.PathFacts(path_, false);
  if (!facts || facts->kind != FileKind::kRegular || facts->links != 1) return false;
  const DosResult opened = dos_.OpenWithoutLinks(path_, DosAccess::kRead);
  if (opened.failed) return false;
  std::array<std::uint8_t, kStartBytes> start{};
  const DosResult read = dos_.Read(opened.value, start);
  const std::optional<FileFacts> opened_facts = dos_.HandleFacts(opened.value);
  dos_.Close(opened.value);
  if (read.failed || !opened_facts || !opened_facts->IsSameFile(*facts)) return false;
  if (!replaceable(std::string_view(reinterpret_cast<const char*>(start.data()), read.value))) {
    return false;
  }
  replaced_ = facts;
  return true;
}

void ContactListFile::Open(const std::string& rights_model, Replaceable replaceable,
                           std::string_view how_to_replace) {
  if (IsStandardOutput()) return;
  const FolderLock lock = dos_.LockFolder(path_);
  if (lock.state == FolderLock::State::kHeld || lock.state == FolderLock::State::kRefused) {
    RefusePrepare(FolderLockRefusal(shown_, lock));
  }
  if (lock.state == FolderLock::State::kUnavailable) {
    WriteDiagnostic(dos_, FolderLockRefusal(shown_, lock));
  }
  if (dos_.PathFacts(path_, false) && (replaceable == nullptr || !MayReplace(replaceable))) {
    RefusePrepare(shown_ + ": exists, and " + what_ +
                  " is never written over; move it away (or name another file with -o" +
                  std::string(how_to_replace) + ")");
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
  // Nothing may have taken the name since it was found free (or the file
  // to replace): under the folder's lock no run can, another program still
  // could.
  const std::optional<FileFacts> now = dos_.PathFacts(path_, false);
  if (now && !(replaced_ && now->IsUnchangedSince(*replaced_))) {
    RefusePrepare(shown_ + (replaced_ ? ": changed by another program meanwhile; nothing written"
                                      : ": made by another program meanwhile; nothing written"));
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
