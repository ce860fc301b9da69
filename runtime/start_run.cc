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
#include "runtime/check_run.h"
#include "runtime/console_write.h"
#include "runtime/device_error_handler.h"
#include "runtime/end_run.h"
#include "runtime/report_run_error.h"
#include "runtime/run_frame.h"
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
  if (lock.state == FolderLock::State::kHeld) {
    RaiseRunError(error::kPermissionDenied, ".: another run is working in this folder");
  }
  // A folder that this run may not lock (it may not open it: a folder of
  // mode 0733) would let other runs work in it at the same time.
  if (lock.state == FolderLock::State::kRefused) {
    RaiseRunError(error::kPermissionDenied, ".: cannot lock the folder: " + lock.reason);
  }
  if (lock.state == FolderLock::State::kUnavailable) {
    WriteDiagnostic(dos, ".: cannot lock the folder (" + lock.reason +
                             "); going on without the lock, leaving any leftover in place");
  }
}

namespace {

// Whether `failure` came while the book was copied: its size is not known
// whole then.
bool DuringTheCopy(const RunError& failure) {
  const auto site = static_cast<CallSite>(failure.address.offset);
  return site == CallSite::kCopyAtEnd || site == CallSite::kCopyRead ||
         site == CallSite::kCopyWrite;
}

}  // namespace

void StartRun(Dos& dos, const RunOptions& options) {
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
    ImportSummary summary;
    ImportRun(channels, tables,
              {.new_only = options.new_only,
               .keep_backup = options.backup,
               .name_encoding = NameOfTextEncoding},
              summary);
  } catch (const RunError& failure) {
    ReportRunError(dos, failure);
    failed = failure.number;
    if (failure.number == error::kOutOfStringSpace) {
      WriteDiagnostic(dos, StringSpaceNote(tables, space.capacity(), DuringTheCopy(failure)));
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
