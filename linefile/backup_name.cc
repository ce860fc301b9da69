/*
 * Picks the name under which a file about to be replaced is kept, and claims a new numbered name
 * on disk at once. The search finds the highest number in use; the next ones are then tried with a
 * hard link or, where links are not supported, with an empty file that holds the name for the
 * copy. The returned object deletes such a placeholder if it still holds it when destroyed.
 */
#include "linefile/backup_name.h"

#include <optional>
#include <string>
#include <string_view>

#include "errors/error_number.h"
#include "errors/run_error.h"
#include "errors/run_error_messages.h"
#include "linefile/channel_table.h"

namespace trovelin {
namespace {

std::string Numbered(std::string_view target, int number) {
  return std::string(target) + ".~" + std::to_string(number) + "~";
}

// The highest number of a numbered backup of `target`, 0 when none.
int HighestNumber(Dos& dos, std::string_view target) {
  // Each hit moves the end of the search: with number 3 found, it goes on to 3 + kNumberedGap.
  // Numbers beyond a longer gap are not seen. Links are not followed, so a dangling link still
  // counts as a taken name.
  int highest = 0;
  for (int number = 1; number <= highest + kNumberedGap; ++number) {
    if (dos.PathFacts(Numbered(target, number), /*follow_links=*/false)) highest = number;
  }
  return highest;
}

std::string NameOf(std::string_view path) {
  const std::size_t separator = path.find_last_of("\\/");
  return std::string(separator == std::string_view::npos ? path : path.substr(separator + 1));
}

[[noreturn]] void RaiseCannotKeep(const std::string& name, std::string reason,
                                  const std::string& noun) {
  if (reason.empty()) reason = std::string(RunErrorMessage(error::kPathFileAccessError));
  RaiseRunError(error::kPathFileAccessError, NameOf(name) + ": cannot keep the old " + noun +
                                                 " as its backup (" + reason + "); the " + noun +
                                                 " and its backup are as they were");
}

bool SameFile(const std::optional<FileFacts>& a, const std::optional<FileFacts>& b) {
  return a && b && a->IsSameFile(*b);
}

}  // namespace

// Words match exactly, and "never" selects simple backups rather than turning backups off.
std::optional<BackupControl> BackupControlByWord(std::string_view word) {
  if (word == "none" || word == "off") return BackupControl::kNone;
  if (word == "simple" || word == "never") return BackupControl::kSimple;
  if (word == "numbered" || word == "t") return BackupControl::kNumbered;
  if (word == "existing" || word == "nil") return BackupControl::kExisting;
  return std::nullopt;
}

// An empty suffix would give the backup the target's own name, and a separator could put it in
// another directory.
bool IsBackupSuffix(std::string_view suffix) {
  return !suffix.empty() && suffix.find_first_of("/\\") == std::string_view::npos;
}

// A backup made as a link is not reserved, so it stays.
ChosenBackup::~ChosenBackup() {
  if (reserved_) table_.DeleteQuietly(name_);
}

ChosenBackup ChooseBackupName(ChannelTable& table, std::string_view target,
                              const BackupNaming& naming, const std::string& noun) {
  Dos& dos = table.dos();
  const std::string simple = std::string(target) + naming.suffix;
  if (naming.control == BackupControl::kSimple) return {table, simple, false};
  int number = HighestNumber(dos, target);
  if (naming.control == BackupControl::kExisting && number == 0) return {table, simple, false};
  // The newest backup is already another name of the target, so a further number would only repeat
  // it.
  if (number > 0 &&
      SameFile(dos.PathFacts(Numbered(target, number), false), dos.PathFacts(target, true))) {
    return {table, Numbered(target, number), false};
  }
  for (int tries = 0;; ++tries) {
    const std::string name = Numbered(target, ++number);
    // A second name of the file is its whole backup at once, made only where
    // no file is; the replacement then finds it made (its step 0).
    const DosResult linked = dos.Link(target, name);
    if (!linked.failed) return {table, name, false, /*made=*/true};
    // A name can be taken after the search: with 3 the highest, a taken ".~4~" leads to ".~5~",
    // for at most kNumberedGap retries.
    if (linked.value == dos_error::kFileExists && tries < kNumberedGap) continue;
    if (linked.value != dos_error::kInvalidFunction)
      RaiseCannotKeep(name, dos.FailureReason(), noun);
    // No second names here: an empty file holds the name for the copy.
    const DosResult made = dos.CreateNew(name);
    if (!made.failed) {
      // The empty file goes again when its close fails, the handle with it.
      bool closed = false;
      try {
        closed = !dos.Close(made.value).failed;
      } catch (const RunError&) {
        table.CloseQuietly(made.value);
        table.DeleteQuietly(name);
        throw;
      }
      if (closed) return {table, name, true};
      // Read before the deletion, whose own outcome could replace it.
      const std::string reason = dos.FailureReason();
      table.DeleteQuietly(name);
      RaiseCannotKeep(name, reason, noun);
    }
    if (made.value != dos_error::kFileExists || tries == kNumberedGap) {
      RaiseCannotKeep(name, dos.FailureReason(), noun);
    }
  }
}

}  // namespace trovelin
