// ChannelTable: the open file channels, found by file number, and the two
// notes that the device-failure handler reads.
//
// Calling sequence: OpenChannel a number, move lines through it with the
// operations of linefile/line_reader.h and linefile/line_writer.h, then
// CloseChannel it; CloseAllChannels closes whatever is still open at the end
// of the run.
//
// Error handling: every failure raises a RunError; nothing returns an error
// code. What each failure leaves is said at each operation.
#ifndef TROVELIN_LINEFILE_CHANNEL_TABLE_H_
#define TROVELIN_LINEFILE_CHANNEL_TABLE_H_

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "linefile/file_channel.h"
#include "platform/dos.h"
#include "text/string_space.h"

namespace trovelin {

// What an opening must make sure of beyond the rules every file has: for
// files that a run may only trust as plain files on a disk.
// The caller's words for a file that a channel writes as a new one
// (replace_on_close, fresh_file): what lines on standard error call it, and
// what a request to end the process says before it is in place.
struct NewFileWords {
  std::string_view noun = "file";  // "the new NOUN", "the old NOUN"
  std::string_view stopped = "the run stopped before the new file was in place";
};

struct OpenRules {
  // A FIFO, a character or block device or a socket is refused, before a
  // byte of it is read or written: 68. Looked at on the name before the
  // open (so that nothing waits on it) and on the handle after it.
  bool disk_files_only = false;
  // A symbolic link is not followed but refused (DOS code 5: 75; the kind
  // of the file, 68, is then looked at on the link itself, so that a link
  // is refused as a link); for output and append, a file that has a second
  // name (a hard link) is closed again untouched: 75.
  bool no_links = false;
  // A symbolic link of this name is followed only where no one else could
  // have planted it, as the kernel's protected links rule would have it in
  // every folder: the link belongs to the run's user (Dos::RunningUser) or
  // to the administrator; or it belongs to the owner of the folder that
  // holds it and leads to a file of his own. That its owner owns the file
  // it leads to is not enough by itself. Every further link on the way to
  // the file (Dos::LinksOnTheWay) is held to the same rule. A link that
  // fails it gives 75 before anything is opened, the line naming the link,
  // its owner, the folder's owner and the file's owner.
  bool trusted_links_only = false;
  // Through a symbolic link, the folder of the file that the name finally
  // names is locked for this run before the open (Dos::LockFolder), and
  // stays locked to the end of the run: held by another run or refused,
  // 70; on a file system without locks, a line on standard error and the
  // run goes on.
  bool lock_real_folder = false;
  // The file that this name must be, once the run has opened it: when it
  // holds facts, an open file that is another one (device and identity)
  // is closed again untouched: 75; when it is empty, the facts of the file
  // opened are kept in it. Null: no such rule.
  std::optional<FileFacts>* known_file = nullptr;
  // With `known_file`: the file must also be unchanged since it was known
  // (its length and times; FileFacts::IsUnchangedSince), and a file that
  // is not gives the line "NAME was changed by another program during the
  // run; run again". A replacement (`replace_on_close`) of the file looks
  // again before its rename: a file that is no longer the one opened, or
  // has changed since, is not replaced (75, the same line).
  bool unchanged_since_known = false;
  // The real file's path (its links followed, as Dos::FinalPath gives it):
  // when empty, the path that the opening found is kept in it; when set,
  // the opening's channel replaces that file (`replace_on_close`) and no
  // other, whatever the name's links lead to since. Null: no such rule.
  std::string* real_path = nullptr;
  // Output and append: the names of files that this file must not be (the
  // same file under any name): 55 before the open, nothing written.
  std::vector<std::string_view> other_files;
  // Output and append: the name of the file whose rights bound this one's.
  // A file the opening creates gets that file's bits for the group and the
  // others (Dos::CreateNewLike); an existing file opened for output keeps
  // only the bits that file has too, its owner's reading and writing
  // excepted (Dos::NarrowAccessRights; refused: 75, the file untouched).
  std::string_view rights_model;
  // Output with replace_on_close: the file replaced is kept as its backup
  // (linefile/file_backup.h).
  bool keep_backup = false;
  BackupNaming backup_naming{};  // the name of that backup
  // Output: once the file has shown that it may be written, it is not
  // written itself. A new file of its own, given the rights of the file
  // `rights_model` names, takes its name before the first byte
  // (BeginFreshFile in linefile/file_replacement.h); `known_file` then
  // holds the new file.
  bool fresh_file = false;
  // With replace_on_close or fresh_file: the caller's words for the file.
  NewFileWords words;
};

// What ChannelTable::LookThroughInput found in an input file.
struct InputLook {
  // The lines end with LF alone: the data hold an LF and no CR.
  bool line_feed_ends = false;
  // The offset of the first 0x1A, counted from 0, when there is one.
  std::optional<std::uint64_t> end_mark;
  // The bytes after that 0x1A, and whether one of them is not a 0x1A: data
  // that the line rules never read.
  std::uint64_t bytes_after_mark = 0;
  bool data_after_mark = false;
};

// What the failed call did to the handle of its channel.
enum class HandleAfterFailure { kStillOpen, kClosedByTheCall };

// The call that failed, as ChannelTable::ReleaseAfterFailure needs to know it.
struct FailedCall {
  FileChannel* channel = nullptr;  // null: the channel being closed, if any
  HandleAfterFailure handle = HandleAfterFailure::kStillOpen;
  bool keeps_channels = false;  // a device failure that releases nothing
};

// What ChannelTable::OpenChannel is asked to open, written with designated
// initialisers: {.name = ..., .number = ..., .mode = ..., .rules = ...}.
struct OpenRequest {
  std::string_view name;
  FileNumber number = 0;
  ChannelMode mode = ChannelMode::kInput;
  std::optional<int> buffer_length = std::nullopt;  // 512 bytes when not given
  bool replace_on_close = false;
  // Given its own initialiser so that a request without rules may leave it
  // out (GCC warns of a designated list that omits a member without one).
  OpenRules rules = {};
};

class ChannelTable {
 public:
  // `version` is the DOS version read at start-up; it tells whether the
  // extended error (function 59h) can be asked for.
  ChannelTable(Dos& dos, StringSpace& space, DosVersion version)
      : dos_(dos), space_(space), version_(version) {}
  ChannelTable(const ChannelTable&) = delete;
  ChannelTable& operator=(const ChannelTable&) = delete;

  // Opens `name` under `number` in `mode`, with a buffer of `buffer_length`
  // bytes (512 when not given). Checks, in this order: the name's rules
  // (ResolveFileName: 52, 64, 68), the number (52 outside 1 to 255, 55 when
  // it has a channel), the buffer length (5 outside 1 to 32767), a reserved
  // device (68), room for the block (7), and for output or append the same
  // file open under another number (55). Then DOS opens the file: a missing
  // file is created for output and append; a refusal raises 53, 67, 70, 75
  // or 76 by the mode and the code. For output or append, a file that DOS
  // finds to be one already open under another number, though named
  // otherwise, is closed again at once: 55. Any failure up to here leaves no
  // channel behind; a file that the create step made stays, empty.
  //
  // After the file is open the channel is in the table: a character device
  // is put in raw mode (refused: 57) and unbuffered; output sets the
  // truncate mark; append moves the file pointer to the end of the file, or
  // onto the first 0x1A of its last 128 bytes (a refused move: 63; a refused
  // read: the DOS failure rule, and the channel is released).
  //
  // With `replace_on_close`, an output channel on a disk file writes a
  // temporary file that CloseChannel puts in place of the file in one step
  // (linefile/file_replacement.h).
  //
  // `rules` adds the checks of OpenRules, in this order: the other files
  // (55) and the kind of the file (68) on its name; the open itself without
  // links; then the kind (68) and the names (75) of the open file, and the
  // narrowing of its rights (75). Each refusal has its line on standard
  // error.
  void OpenChannel(const OpenRequest& request);

  // For the input channel of `number`, just opened: reads its whole file,
  // block by block, then moves back to its start, so that reading begins as
  // after the opening. When the data (up to the first 0x1A or the end) hold
  // at least one LF and no CR, the channel's lines end with LF alone
  // (FileChannel::line_feed_ends_lines). A refused read raises by the DOS
  // failure rule and releases the channel; a refused move raises 63 and
  // leaves it to CloseAllChannels. A character device is not looked at
  // (nothing found).
  InputLook LookThroughInput(FileNumber number);

  // Closes the channel of `number`: buffered output is written (an output
  // file that was never flushed is cut to length 0 first), the DOS handle is
  // closed, the block is given back. A number without a channel is passed
  // over. A failure releases the channel before its RunError is raised,
  // except for device failures that release nothing (24, 25, 27, 68): such a
  // channel stays open for one more close.
  void CloseChannel(FileNumber number);

  // Closes every open channel, lowest number first, until none is left. A
  // channel that replaces its file is discarded instead: its temporary file
  // is removed and the file keeps its bytes. For the end of a run: the
  // `known_file` of a channel closed here is not updated.
  void CloseAllChannels();

  // The open channel of `number`, or null.
  FileChannel* FindChannel(FileNumber number);

  // True when `holds` is true for one of the open channels, asked lowest
  // number first.
  template <typename Predicate>
  bool AnyChannel(Predicate holds) const {
    for (const std::unique_ptr<FileChannel>& channel : channels_) {
      if (channel != nullptr && holds(*channel)) return true;
    }
    return false;
  }

  // The half-built channel while DOS opens or creates its file.
  FileChannel* ChannelBeingOpened() const { return being_opened_; }
  // The channel while its buffer is written out and its handle closed, and
  // while the append positioning reads its file.
  FileChannel* ChannelBeingClosed() const { return being_closed_; }

  // The release-after-failure rule: the one place that says what a failure
  // gives back, and in which order.
  //   1. The channel being opened is dropped from its note. It is not in the
  //      table yet: its block goes back as the failure unwinds the opening,
  //      and a handle the opening got is closed by the opening itself.
  //   2. The failing channel (`call.channel`; when null, the channel being
  //      closed) leaves the table, so that its number is free, and every
  //      note that holds it is emptied.
  //   3. A channel that replaces its file has its temporary file closed and
  //      removed (the file keeps its bytes). Any other has its DOS handle
  //      closed, the answer not looked at, unless the failed call was that
  //      close (`call.handle`).
  // A device failure that leaves the channels open (`call.keeps_channels`:
  // 24, 25, 27, 68) releases nothing, except a channel whose close is tried
  // the second time: that one goes by 2 and 3, so no channel is closed a
  // third time.
  void ReleaseAfterFailure(const FailedCall& call = {});

  // Closes `handle` with device failures not raised and refusals not
  // looked at: for handles that a failure leaves behind, which must be
  // closed however their device answers.
  void CloseQuietly(DosHandle handle);
  // Deletes the file `path` in the same way.
  void DeleteQuietly(std::string_view path);

  // True while a failure's leftovers are cleaned up (CloseQuietly, a
  // temporary file discarded): device failures met then are not raised, so
  // that the cleaning finishes.
  bool IsCleaningUp() const { return cleaning_up_; }
  // Runs `call`, a cleanup after a failure: device failures met in it are
  // not raised, and the reason of the failure being reported is kept.
  void Quietly(const std::function<void()>& call);

  // Writes `line` to standard error as a diagnostic, unless this table has
  // written that very line before (a note that two steps may both give).
  void WriteNoteOnce(const std::string& line);

  // The file that the resolved path `path` stands for, to tell it from
  // another: the file this run last opened by that path, as it opened it
  // (the run's own files are known by what it read and wrote, not by what
  // the name leads to since); the name's file now (Dos::PathFacts, links
  // followed) for a path the run has not opened, or has since replaced.
  std::optional<FileFacts> FactsOfName(const std::string& path);
  // Keeps the facts of the file just opened by `path` for FactsOfName.
  void RememberOpenedFile(const std::string& path, const FileFacts& facts);
  // `path` names another file now: the run has put one in its place.
  void ForgetOpenedFile(const std::string& path);

  // Holds a channel in ChannelBeingClosed for as long as the note lives,
  // also when a failure unwinds through it.
  class ClosingNote {
   public:
    ClosingNote(ChannelTable& table, FileChannel& channel) : table_(table) {
      table_.being_closed_ = &channel;
    }
    ~ClosingNote() { table_.being_closed_ = nullptr; }
    ClosingNote(const ClosingNote&) = delete;
    ClosingNote& operator=(const ClosingNote&) = delete;

   private:
    ChannelTable& table_;
  };

  std::size_t OpenCount() const { return open_count_; }
  Dos& dos() { return dos_; }
  StringSpace& space() { return space_; }
  DosVersion version() const { return version_; }

 private:
  void OpenFile(FileChannel& channel, ChannelMode mode, const OpenRules& rules,
                std::string_view name, const std::string& model);
  void PositionForAppend(FileChannel& channel);
  void SetUpOpenChannel(FileChannel& channel, ChannelMode mode, bool replace_on_close,
                        const OpenRules& rules, const std::string& model);
  // Releases `channel`: see steps 2 and 3 of ReleaseAfterFailure; with
  // `close_handle` false, its DOS handle is left alone.
  void ReleaseChannel(FileChannel* channel, bool close_handle);
  // Puts `channel` into the table under its number, or takes the channel
  // of `number` out of it.
  void Enter(std::unique_ptr<FileChannel> channel);
  std::unique_ptr<FileChannel> Remove(FileNumber number);

  Dos& dos_;
  StringSpace& space_;
  DosVersion version_;
  // The open channels by number (slot 0 stays empty), and how many.
  std::array<std::unique_ptr<FileChannel>, kHighestFileNumber + 1> channels_{};
  std::size_t open_count_ = 0;
  FileChannel* being_opened_ = nullptr;
  FileChannel* being_closed_ = nullptr;
  bool cleaning_up_ = false;
  std::vector<std::string> notes_written_;
  std::vector<std::pair<std::string, FileFacts>> opened_files_;
};

}  // namespace trovelin

#endif  // TROVELIN_LINEFILE_CHANNEL_TABLE_H_
