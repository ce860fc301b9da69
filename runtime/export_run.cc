#include "runtime/export_run.h"

#include <new>
#include <optional>
#include <string>
#include <vector>

#include "errors/diagnostic.h"
#include "errors/error_address.h"
#include "errors/error_number.h"
#include "errors/run_error.h"
#include "exports/encoding_guess.h"
#include "exports/prepare_refusal.h"
#include "exports/prepare_run.h"
#include "import/book_entries.h"
#include "import/book_opens.h"
#include "import/call_sites.h"
#include "import/import_run.h"
#include "linefile/channel_table.h"
#include "linefile/file_name.h"
#include "linefile/line_reader.h"
#include "runtime/device_error_handler.h"
#include "runtime/report_run_error.h"
#include "runtime/start_run.h"
#include "text/string_space.h"

namespace trovelin {
namespace {

constexpr FileNumber kBookIn = 1;

void At(CallSite site) { EnterCallSite(static_cast<std::uint16_t>(site)); }

// What the book holds: its entries, and the encoding of its bytes.
struct BookRead {
  std::vector<BookEntry> entries;
  TextEncoding encoding = TextEncoding::kUtf8;
};

// The book as the run's first pass reads it, at the same call sites.
BookRead ReadBook(ChannelTable& channels) {
  std::optional<FileFacts> known;
  std::string real_path;
  At(CallSite::kOpenBookForCopy);
  channels.OpenChannel({.name = kAddressBookName,
                        .number = kBookIn,
                        .mode = ChannelMode::kInput,
                        .rules = BookRules(/*first_open=*/true, known, real_path)});
  LookThroughBook(channels, kBookIn);
  BookEntryReader reader;
  EncodingEvidence evidence;
  std::string bytes;
  for (std::size_t number = 1;; ++number) {
    At(CallSite::kCopyAtEnd);
    if (AtEndOfFile(channels, kBookIn) != 0) break;
    At(CallSite::kCopyRead);
    // Only the entries are kept, outside the string space.
    ReadLineInto(channels, kBookIn, bytes);
    reader.Add(number, bytes);
    evidence.Look(bytes);
    evidence.Look("\n");
  }
  At(CallSite::kCloseBookAfterCopy);
  channels.CloseChannel(kBookIn);
  // The lines hold no byte order mark of their own and no 0x00 (the line
  // rules drop it): UTF-8, or the code page that reads them best.
  return {reader.TakeEntries(), GuessEncoding({}, evidence).encoding};
}

}  // namespace

int ExportRun(Dos& dos, const ExportRequest& request) {
  StringSpace space(StringSpace::CapacityForDataArea(dos.GrantedDataBytes()));
  ChannelTable channels(dos, space, dos.Version());
  CriticalErrorHandler saved = dos.SetCriticalErrorHandler(DeviceErrorHandler(dos, channels));
  EnterCallSite(0);
  int status = 0;
  try {
    LockCurrentFolder(dos);
    const BookRead book = ReadBook(channels);
    WriteBookExport(dos, request, PathInFolder(dos, {}, kAddressBookName), book.entries,
                    book.encoding);
  } catch (const RunError& failure) {
    WriteDiagnostic(dos, FailureText(dos, failure));
    status = failure.number;
  } catch (const PrepareRefusal& refusal) {
    WriteDiagnostic(dos, refusal.text);
    status = kPrepareFailedStatus;
  } catch (const std::bad_alloc&) {
    WriteDiagnostic(dos, "out of memory");
    status = kPrepareFailedStatus;
  }
  for (;;) {
    try {
      channels.CloseAllChannels();
      break;
    } catch (const RunError&) {
      // The book was only read: nothing of it is lost.
      if (status == 0) status = error::kPathFileAccessError;
    }
  }
  dos.UnlockFolders();
  dos.SetCriticalErrorHandler(std::move(saved));
  return status;
}

}  // namespace trovelin
