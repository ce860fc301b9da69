// The backup that a run keeps, from its options and its environment, as cp
// and mv decide it.
//
// "--backup" alone, or "--suffix" alone, keeps a backup of the kind that
// VERSION_CONTROL names, "existing" when it is unset or empty;
// "--backup=CONTROL" keeps one of the kind CONTROL names (the words of
// linefile/backup_name.h, "none" or "off" keeping none). The suffix of a
// simple backup is "--suffix=SUFFIX", else SIMPLE_BACKUP_SUFFIX when it is
// set and a valid suffix, else "~". The environment is read only when a
// backup is asked for.
#ifndef TROVELIN_RUNTIME_BACKUP_OPTIONS_H_
#define TROVELIN_RUNTIME_BACKUP_OPTIONS_H_

#include <optional>
#include <string>
#include <vector>

#include "linefile/backup_name.h"
#include "runtime/command_line.h"

namespace trovelin {

struct BackupChoice {
  std::optional<BackupNaming> naming;  // nothing: no backup
  // A VERSION_CONTROL that names no kind: the line for standard error
  // ("VERSION_CONTROL: unknown backup kind 'x' (...)"); the run does not
  // start.
  std::optional<std::string> refused;
};

// `environment` holds "NAME=value" entries.
BackupChoice ChooseBackup(const RunOptions& options, const std::vector<std::string>& environment);

}  // namespace trovelin

#endif  // TROVELIN_RUNTIME_BACKUP_OPTIONS_H_
