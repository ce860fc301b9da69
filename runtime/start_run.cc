#include "runtime/start_run.h"

#include <new>
#include <string_view>

#include "errors/diagnostic.h"
#include "errors/error_address.h"
#include "errors/run_error.h"
#include "exports/encoding_guess.h"
#include "import/call_sites.h"
#include "import/import_run.h"
#include "import/import_tables.h"
#include "import/string_space_note.h"
#include "linefile/channel_table.h"
#include "linefile/folder_lock_line.h"
#include "runtime/backup_options.h"
#include "runtime/check_run.h"
#include "runtime/console_write.h"
#include "runtime/device_error_handler.h"
#include "runtime/end_run.h"
#include "runtime/nothing_to_add.h"
#include "runtime/report_run_error.h"
#include "runtime/run_frame.h"
#include "runtime/run_summary.h"
#include "text/string_space.h"

namespace trovelin {
namespace {

constexpr std::uint8_t kOldDosStatus = 1;
constexpr std::string_view kNo87Entry = "NO87=";

bool IsConsole(Dos& dos, DosHandle handle) {
  const DosResult information = dos.GetDeviceInformation(handle);
  if (information.failed) return false;
  return (information.value & kDeviceIsCharacterDevice) != 0 &&
         (information.value & (kDeviceIsConsoleInput | kDeviceIsConsoleOutput)) != 0;
}

// Writes the value of the first "NO87=" entry, after its leading blanks,
// with CR LF; a value of blanks alone writes nothing.
void WriteNo87Value(Dos& dos) {
  for (const std::string& entry : dos.Environment()) {
    if (entry.compare(0, kNo87Entry.size(), kNo87Entry) != 0) continue;
    std::string_view value(entry);
    value.remove_prefix(kNo87Entry.size());
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (value.empty()) return;
    std::string line(value);
    line += "\r\n";
    dos.Write(kStandardOutput,
              std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(line.data()),
                                            line.size()));
    return;
  }
}

}  // namespace

void LockCurrentFolder(Dos& dos) {
  const FolderLock lock = dos.LockFolder({});
  // A folder that this run may not lock (it may not open it: a folder of
  // mode 0733) would let other runs work in it at the same time.
  if (lock.state == FolderLock::State::kHeld || lock.state == FolderLock::State::kRefused) {
    RaiseRunError(error::kPermissionDenied, FolderLockLine(".", lock));
  }
  if (lock.state == FolderLock::State::kUnavailable)
    WriteDiagnostic(dos, FolderLockLine(".", lock));
}

namespace {

// Whether `failure` came while the book was copied: its size is not known
// whole then.
bool DuringTheCopy(const RunError& failure) {
  const auto site = static_cast<CallSite>(failure.address.offset);
  return site == CallSite::kCopyAtEnd || site == CallSite::kCopyRead ||
         site == CallSite::kCopyWrite;
}

// The import itself, once the folder is locked and the run has something to
// add; with --verbose its summary line after it.
void ImportUnderTheLock(ChannelTable& channels, ImportTables& tables, const RunOptions& options,
                        const BackupChoice& backup) {
  EnterCallSite(0);
  ImportSummary summary;
  ImportRun(channels, tables,
            {.new_only = options.new_only,
             .keep_backup = backup.naming.has_value(),
             .backup_naming = backup.naming.value_or(BackupNaming{}),
             .keep_files_when_nothing_added = true,
             .name_encoding = NameOfTextEncoding},
            summary);
  if (options.verbose) {
    WriteDiagnostic(channels.dos(),
                    RunSummaryLine(summary, tables, channels.space(), options.new_only),
                    LineKind::kAsked);
  }
}

// The backup that the run keeps. A backup kind that the environment names
// wrongly stops the run before anything is looked at, as a wrong word on the
// command line does.
BackupChoice BackupOrStop(Dos& dos, const RunOptions& options) {
  BackupChoice backup = ChooseBackup(options, dos.Environment());
  if (backup.refused) {
    WriteDiagnostic(dos, *backup.refused, LineKind::kFailure);
    dos.Terminate(kUsageErrorStatus);
  }
  return backup;
}

}  // namespace

void StartRun(Dos& dos, const RunOptions& options) {
  SetNotesShown(!options.quiet);
  // A request to end the process says from here what it leaves.
  dos.GuardTemporaryFile({.stopped = kStoppedBeforeTheNewBook});
  const DosVersion version = dos.Version();
  if (version.major < 2) dos.Terminate(kOldDosStatus);
  const std::uint32_t granted = dos.GrantedDataBytes();

  // The program's data start cleared: empty tables, no call site yet.
  ImportTables tables;
  EnterCallSite(0);

  if (!options.check) WriteNo87Value(dos);
  if (version.major == 2 && version.minor < 10) {
    ConsoleWrite(dos, "\r\nRequires DOS 2.10 or later");
    dos.Terminate(kOldDosStatus);
  }
  const BackupChoice backup = BackupOrStop(dos, options);
  if (options.check) CheckRun(dos, StringSpace::CapacityForDataArea(granted), options);

  RunFrame frame(dos);
  StringSpace space(StringSpace::CapacityForDataArea(granted));
  ChannelTable channels(dos, space, version);
  frame.channels = &channels;
  frame.saved_critical_error_handler =
      dos.SetCriticalErrorHandler(DeviceErrorHandler(dos, channels));
  frame.critical_error_handler_installed = true;

  ErrorNumber failed = 0;
  try {
    // From here on a device failure raises a RunError, also in the calls
    // that only ask about the console.
    frame.output_is_console = IsConsole(dos, kStandardOutput);
    frame.input_is_console = IsConsole(dos, kStandardInput);
    frame.saved_break_check = dos.BreakCheck();
    dos.SetBreakCheck(false);

    LockCurrentFolder(dos);
    if (!NothingToAdd(dos, space.capacity(), options)) {
      ImportUnderTheLock(channels, tables, options, backup);
    }
  } catch (const RunError& failure) {
    ReportRunError(dos, failure);
    failed = failure.number;
    if (failure.number == error::kOutOfStringSpace) {
      WriteDiagnostic(dos, StringSpaceNote(tables, space.capacity(), DuringTheCopy(failure)),
                      LineKind::kFailure);
    }
  } catch (const std::bad_alloc&) {
    // The host ran out of memory below the string space's own limits.
    const RunError failure{error::kOutOfMemory, CurrentErrorAddress(), {}};
    ReportRunError(dos, failure);
    failed = failure.number;
  }
  EndRun(frame, failed);
}

}  // namespace trovelin
