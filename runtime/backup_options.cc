/*
 * Decides whether a run keeps a backup and how it is named. ChooseBackup settles the kind first
 * and then the suffix; for both, the command line wins over the environment, which Entry searches.
 */
#include "runtime/backup_options.h"

#include <string_view>

namespace trovelin {
namespace {

std::optional<std::string_view> Entry(const std::vector<std::string>& environment,
                                      std::string_view name) {
  for (const std::string& entry : environment) {
    // The length test keeps entry[name.size()] in range, and the '=' test keeps
    // "VERSION_CONTROL_X=t" from answering for VERSION_CONTROL. "VERSION_CONTROL=" is found, with
    // an empty value.
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
      return std::string_view(entry).substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

}  // namespace

BackupChoice ChooseBackup(const RunOptions& options, const std::vector<std::string>& environment) {
  BackupChoice choice;
  if (!options.backup) return choice;
  BackupNaming naming;
  naming.control = BackupControl::kExisting;
  if (options.backup_control) {
    // The command line took only words that name a kind.
    naming.control = BackupControlByWord(*options.backup_control).value_or(BackupControl::kSimple);
  } else if (const auto word = Entry(environment, "VERSION_CONTROL"); word && !word->empty()) {
    const std::optional<BackupControl> control = BackupControlByWord(*word);
    if (!control) {
      choice.refused = "VERSION_CONTROL: unknown backup kind '" + std::string(*word) + "' (" +
                       std::string(kBackupControlWords) + ")";
      return choice;
    }
    naming.control = *control;
  }
  if (naming.control == BackupControl::kNone) return choice;
  // An unfit SIMPLE_BACKUP_SUFFIX is passed over silently and leaves the suffix that BackupNaming
  // starts with, whereas an unknown VERSION_CONTROL refuses.
  if (options.backup_suffix) {
    naming.suffix = *options.backup_suffix;
  } else if (const auto suffix = Entry(environment, "SIMPLE_BACKUP_SUFFIX");
             suffix && IsBackupSuffix(*suffix)) {
    naming.suffix = std::string(*suffix);
  }
  choice.naming = std::move(naming);
  return choice;
}

}  // namespace trovelin
