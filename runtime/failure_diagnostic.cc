#include "runtime/failure_diagnostic.h"

#include "import/call_sites.h"

namespace trovelin {
namespace {

// The file a call site works on, what the call was doing in the words of
// the line, and which pass it belongs to (for the string space's lines).
struct SiteWords {
  CallSite site;
  std::string_view file;
  std::string_view doing;
  std::string_view pass;  // "while ..." of the pass
  bool writes_in_folder;  // an open that may create a file: a failure may lie
                          // with the folder, not the file
};

constexpr std::string_view kCopying = "copying addrbook.nv into tmpaddr.txt";
constexpr std::string_view kImporting = "reading address.csv";
constexpr std::string_view kSplitting = "splitting the contact lines of address.csv";
constexpr std::string_view kWritingBack = "copying addrbook.nv back";

constexpr SiteWords kSiteWords[] = {
    {CallSite::kOpenBookForCopy, "addrbook.nv", "cannot open for reading", kCopying, false},
    {CallSite::kOpenWorkForCopy, "tmpaddr.txt", "cannot open for writing", kCopying, true},
    {CallSite::kCopyAtEnd, "addrbook.nv", "cannot read", kCopying, false},
    {CallSite::kCopyRead, "addrbook.nv", "cannot read", kCopying, false},
    {CallSite::kCopyWrite, "tmpaddr.txt", "cannot write", kCopying, false},
    {CallSite::kCloseWorkAfterCopy, "tmpaddr.txt", "cannot write and close", kCopying, false},
    {CallSite::kCloseBookAfterCopy, "addrbook.nv", "cannot close", kCopying, false},
    {CallSite::kOpenContacts, "address.csv", "cannot open for reading", kImporting, false},
    {CallSite::kOpenWorkForAppend, "tmpaddr.txt", "cannot open for appending", kImporting, true},
    {CallSite::kLoadAtEnd, "address.csv", "cannot read", kImporting, false},
    {CallSite::kLoadRead, "address.csv", "cannot read", kImporting, false},
    {CallSite::kSplit, "address.csv", "cannot split the contact lines", kSplitting, false},
    {CallSite::kWriteEntries, "tmpaddr.txt", "cannot append the entries", kImporting, false},
    {CallSite::kCloseContacts, "address.csv", "cannot close", kImporting, false},
    {CallSite::kCloseWorkAfterAppend, "tmpaddr.txt", "cannot write and close", kImporting, false},
    // The book exists and its own rights decide; a refused new book beside
    // it brings its own line.
    {CallSite::kOpenBookForWriteBack, "addrbook.nv", "cannot open for the write-back", kWritingBack,
     false},
    {CallSite::kOpenWorkForWriteBack, "tmpaddr.txt", "cannot open for reading", kWritingBack,
     false},
    {CallSite::kWriteBackAtEnd, "tmpaddr.txt", "cannot read", kWritingBack, false},
    {CallSite::kWriteBackRead, "tmpaddr.txt", "cannot read", kWritingBack, false},
    {CallSite::kWriteBackWrite, "addrbook.nv", "cannot write the new address book", kWritingBack,
     false},
    {CallSite::kCloseBookAfterWriteBack, "addrbook.nv", "cannot commit the new address book",
     kWritingBack, false},
    {CallSite::kCloseWorkAfterWriteBack, "tmpaddr.txt", "cannot close", kWritingBack, false},
};

const SiteWords* WordsFor(std::uint16_t offset) {
  for (const SiteWords& words : kSiteWords) {
    if (static_cast<std::uint16_t>(words.site) == offset) return &words;
  }
  return nullptr;
}

// Numbers that a refused or failed file call gives; the platform's reason
// then says more than the message.
bool ComesFromAFileCall(ErrorNumber number) {
  switch (number) {
    case error::kDeviceTimeout:
    case error::kDeviceFault:
    case error::kOutOfPaper:
    case error::kFileNotFound:
    case error::kFileAlreadyOpen:
    case error::kDeviceIoError:
    case error::kDiskFull:
    case error::kBadRecordNumber:
    case error::kTooManyFiles:
    case error::kDeviceUnavailable:
    case error::kPermissionDenied:
    case error::kDiskNotReady:
    case error::kDiskMediaError:
    case error::kPathFileAccessError:
    case error::kPathNotFound: return true;
    default: return false;
  }
}

// Whether a failure of `number` during a write step may lie with the folder
// (no room for a new name, no right to make one).
bool MayLieWithTheFolder(ErrorNumber number) {
  return number == error::kPathFileAccessError || number == error::kPermissionDenied ||
         number == error::kTooManyFiles || number == error::kDiskFull;
}

// The book is missing: a first run, most often. Both commands leave an
// existing book as it is, so they are safe to run twice.
bool IsMissingBook(const RunError& error, bool file_exists) {
  return error.number == error::kFileNotFound && !file_exists &&
         error.address.offset == static_cast<std::uint16_t>(CallSite::kOpenBookForCopy);
}

constexpr std::string_view kHowToStartABook =
    "; to start a first book, make an empty one: touch addrbook.nv (in a Windows command prompt: "
    "if not exist addrbook.nv type nul > addrbook.nv)";

}  // namespace

std::string_view FailureFile(const RunError& error) {
  const SiteWords* words = WordsFor(error.address.offset);
  return words == nullptr ? std::string_view() : words->file;
}

bool FailureNamesTheFolder(const RunError& error, bool file_exists) {
  const SiteWords* words = WordsFor(error.address.offset);
  return (words != nullptr && words->writes_in_folder && !file_exists &&
          MayLieWithTheFolder(error.number)) ||
         IsMissingBook(error, file_exists);
}

std::string FailureDiagnostic(const RunError& error, std::string_view platform_reason,
                              bool file_exists, std::string_view folder) {
  const SiteWords* words = WordsFor(error.address.offset);
  std::string line;
  if (error.number == error::kOutOfStringSpace && words != nullptr) {
    line = "out of string space while ";
    line += words->pass;
    line += "; the book is unchanged";
    return line;
  }
  const bool use_reason = !platform_reason.empty() && ComesFromAFileCall(error.number);
  const std::string_view why = use_reason ? platform_reason : error.Message();
  if (error.number == error::kDeviceUnavailable) {
    // The names are fixed and name no device: the folder is what is missing.
    line = "the current folder cannot be found (was it removed?): ";
    line += why;
    return line;
  }
  if (words == nullptr) {
    // Before the first call site (start-up): no file to name.
    line = error.Message();
    if (use_reason) {
      line += ": ";
      line += platform_reason;
    }
    return line;
  }
  line = words->file;
  line += ": ";
  line += words->doing;
  // Only the making of a new file lies with the folder: an existing file
  // that cannot be opened (a folder, another user's) is refused for itself.
  if (FailureNamesTheFolder(error, file_exists)) {
    line += " in ";
    line += folder.empty() ? std::string_view("the current folder") : folder;
  }
  line += ": ";
  line += why;
  if (IsMissingBook(error, file_exists)) line += kHowToStartABook;
  return line;
}

}  // namespace trovelin
