// Opening: one opening of a channel under way, and the checks that
// ChannelTable::OpenChannel makes of it, in their order: those before DOS
// is asked to open the file (RefuseBeforeTheOpen), and those of the file
// once it is open (RefuseOfTheOpenFile). Each check answers a Refusal:
// nothing when it passes, or the text of its line on standard error.
#ifndef TROVELIN_LINEFILE_OPEN_CHECKS_H_
#define TROVELIN_LINEFILE_OPEN_CHECKS_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "linefile/channel_table.h"
#include "linefile/file_channel.h"
#include "linefile/file_name.h"
#include "platform/dos.h"

namespace trovelin {

inline constexpr int kLongestBuffer = 32767;

// What a check of the opening answers: nothing when it passes; otherwise
// the refusal, with the text of its line on standard error (empty: the
// line that the report's number and address call for).
using Refusal = std::optional<std::string>;
inline const Refusal kPasses = std::nullopt;
inline const Refusal kRefused = std::string();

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

// Raises the first refusal of the checks made before DOS is asked to open
// the file; the name's resolution raises its own (64, 68). A refusal here
// leaves nothing behind.
void RefuseBeforeTheOpen(Opening& opening);

// Raises the first refusal of the checks of the file once DOS has opened it
// into the pending channel; `before_raising` runs first (it closes the
// handle again; a file that the opening created stays, empty).
void RefuseOfTheOpenFile(Opening& opening, const std::function<void()>& before_raising);

}  // namespace trovelin

#endif  // TROVELIN_LINEFILE_OPEN_CHECKS_H_
