#include "runtime/failure_diagnostic.h"

#include "import/call_sites.h"

namespace trovelin {
namespace {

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

// The list is missing: made from an export, most often.
bool IsMissingList(const RunError& error, bool file_exists) {
  return error.number == error::kFileNotFound && !file_exists &&
         error.address.offset == static_cast<std::uint16_t>(CallSite::kOpenContacts);
}

constexpr std::string_view kHowToMakeAList =
    "; make it from an export of your contacts (CSV or vCard) with trovelin --prepare EXPORT";

constexpr std::string_view kHowToStartABook =
    "; to start a first book, make an empty one: touch addrbook.nv (in a Windows command prompt: "
    "if not exist addrbook.nv type nul > addrbook.nv)";

}  // namespace

std::string_view FailureFile(const RunError& error) {
  const CallSiteDescription* words = CallSiteAt(error.address.offset);
  return words == nullptr ? std::string_view() : words->file;
}

bool FailureNamesTheFolder(const RunError& error, bool file_exists) {
  const CallSiteDescription* words = CallSiteAt(error.address.offset);
  return (words != nullptr && words->writes_in_folder && !file_exists &&
          MayLieWithTheFolder(error.number)) ||
         IsMissingBook(error, file_exists) || IsMissingList(error, file_exists);
}

std::string FailureDiagnostic(const RunError& error, std::string_view platform_reason,
                              bool file_exists, std::string_view folder) {
  const CallSiteDescription* words = CallSiteAt(error.address.offset);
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
  if (IsMissingList(error, file_exists)) line += kHowToMakeAList;
  return line;
}

}  // namespace trovelin
