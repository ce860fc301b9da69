// The name of a backup, chosen as cp and mv choose it.
//
// The kinds of backup, by the words that name them (exact words):
//   "none", "off"       no backup, even when one is asked for
//   "simple", "never"   NAME + SUFFIX ("NAME~")
//   "numbered", "t"     NAME.~N~, N one more than the highest number found
//   "existing", "nil"   numbered when NAME has a numbered backup already,
//                       simple otherwise
// The suffix of a simple backup is "~" unless a run names another one (a
// non-empty suffix without "/" or "\").
//
// Numbered backups are found by their names, NAME.~1~, NAME.~2~ and on: up
// to the last one found before kNumberedGap numbers in a row that have no
// file, so a few numbers removed by hand leave a gap. The new number's name
// is then taken only where no file is: as a second name of the file itself
// (Dos::Link), which is the whole backup at once, or, where the file system
// makes none, by an empty file (Dos::CreateNew) whose place the copy then
// takes, removed again when the backup fails. A name that a look could not
// see, or that another program took meanwhile, is passed over for the next
// number, so that no numbered backup is ever replaced. A
// numbered backup that is the file itself already (a second name that a
// run killed before its rename left) is chosen again, so that the file
// gets no second numbered backup of the same text.
#ifndef TROVELIN_LINEFILE_BACKUP_NAME_H_
#define TROVELIN_LINEFILE_BACKUP_NAME_H_

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/dos.h"

namespace trovelin {

class ChannelTable;

enum class BackupControl { kNone, kSimple, kNumbered, kExisting };

// The words, for a line that lists them.
inline constexpr std::string_view kBackupControlWords =
    "none, off, simple, never, numbered, t, existing or nil";

// The kind that `word` names; nothing for any other word.
std::optional<BackupControl> BackupControlByWord(std::string_view word);

// Whether `suffix` may end a simple backup's name.
bool IsBackupSuffix(std::string_view suffix);

inline constexpr std::string_view kDefaultBackupSuffix = "~";
inline constexpr int kNumberedGap = 16;

// How a backup is named.
struct BackupNaming {
  BackupControl control = BackupControl::kSimple;
  std::string suffix{kDefaultBackupSuffix};
};

// The name chosen for a backup, and the empty file that holds a new
// numbered name until the backup takes its place: removed when this is
// destroyed before Keep(), as when the backup fails.
class ChosenBackup {
 public:
  // `reserved`: an empty file holds the name; `made`: the name is the
  // backup already (a second name of the file).
  ChosenBackup(ChannelTable& table, std::string name, bool reserved, bool made = false)
      : table_(table), name_(std::move(name)), reserved_(reserved), made_(made) {}
  ~ChosenBackup();
  ChosenBackup(const ChosenBackup&) = delete;
  ChosenBackup& operator=(const ChosenBackup&) = delete;

  const std::string& name() const { return name_; }
  bool made() const { return made_; }
  // The backup has taken the name.
  void Keep() { reserved_ = false; }

 private:
  ChannelTable& table_;
  std::string name_;
  bool reserved_;
  bool made_;
};

// The backup of `target` (a resolved path), asking which numbered backups
// exist. Raises 75 at the current call site, with a line naming the backup
// and the reason in the words of the file (`noun`, as "the old NOUN"), when
// a new numbered name cannot be taken.
// REQUIRES: `naming.control` is not kNone.
ChosenBackup ChooseBackupName(ChannelTable& table, std::string_view target,
                              const BackupNaming& naming, const std::string& noun);

}  // namespace trovelin

#endif  // TROVELIN_LINEFILE_BACKUP_NAME_H_
