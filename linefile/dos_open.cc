#include "linefile/dos_open.h"

#include <cstdint>
#include <optional>

#include "errors/run_error.h"
#include "linefile/channel_io.h"
#include "linefile/dos_refusal.h"

namespace trovelin {
namespace {

DosAccess AccessFor(ChannelMode mode) {
  switch (mode) {
    case ChannelMode::kInput: return DosAccess::kRead;
    case ChannelMode::kOutput: return DosAccess::kWrite;
    case ChannelMode::kAppend: return DosAccess::kReadWrite;
  }
  return DosAccess::kRead;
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

void OpenOnDos(ChannelTable& table, FileChannel& channel, ChannelMode mode, const OpenRules& rules,
               std::string_view name, const std::string& model) {
  DosOpening(table, channel, mode, rules, name, model).Run();
}

}  // namespace trovelin
