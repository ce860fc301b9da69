// The call sites of the import run. A failure report names the call during
// which the failure happened by its offset; the offsets are fixed, one for
// each call, and never change from build to build.
#ifndef TROVELIN_IMPORT_CALL_SITES_H_
#define TROVELIN_IMPORT_CALL_SITES_H_

#include <array>
#include <cstdint>
#include <string_view>

namespace trovelin {

// The call sites by name; each value is the site's address, the offset that
// a failure report names. Every other fact of a site is in its row of
// kCallSites.
enum class CallSite : std::uint16_t {
  // Pass 1, copy.
  kOpenBookForCopy = 0x0025,
  kOpenWorkForCopy = 0x0037,
  kCopyAtEnd = 0x0049,
  kCopyRead = 0x005E,
  kCopyWrite = 0x0071,
  kCloseWorkAfterCopy = 0x0083,
  kCloseBookAfterCopy = 0x008B,
  // Pass 2, import.
  kOpenContacts = 0x009D,
  kOpenWorkForAppend = 0x00AF,
  kLoadAtEnd = 0x00C1,
  kLoadRead = 0x00D6,
  kSplit = 0x00E6,
  kWriteEntries = 0x00EE,
  kCloseContacts = 0x00F8,
  kCloseWorkAfterAppend = 0x0100,
  // Pass 3, write-back.
  kOpenBookForWriteBack = 0x0112,
  kOpenWorkForWriteBack = 0x0124,
  kWriteBackAtEnd = 0x0136,
  kWriteBackRead = 0x014B,
  kWriteBackWrite = 0x015E,
  kCloseBookAfterWriteBack = 0x0170,
  kCloseWorkAfterWriteBack = 0x0178,
};

// One call site: every column the run, the diagnostics and the tests read.
struct CallSiteDescription {
  CallSite site;           // its name, and its address as the value
  std::uint8_t number;     // the step of the run it belongs to, 1 to 16
  std::string_view call;   // the call made there, with its file number
  std::string_view step;   // what the step does (--check names it)
  std::string_view file;   // the file the call works on
  std::string_view doing;  // what the call was doing, as a failure's line says
  std::string_view pass;   // "while ..." of its pass
  bool writes_in_folder;   // an open that may create a file: a failure may
                           // lie with the folder, not the file
};

inline constexpr std::string_view kCopyingPass = "copying addrbook.nv into tmpaddr.txt";
inline constexpr std::string_view kImportingPass = "reading address.csv";
inline constexpr std::string_view kSplittingPass = "splitting the contact lines of address.csv";
inline constexpr std::string_view kWritingBackPass = "copying addrbook.nv back";

// Every call site, in the order of the run.
inline constexpr std::array<CallSiteDescription, 22> kCallSites{{
    {CallSite::kOpenBookForCopy, 1, "OpenChannel \"addrbook.nv\", 1, input",
     "open addrbook.nv for reading", "addrbook.nv", "cannot open for reading", kCopyingPass, false},
    {CallSite::kOpenWorkForCopy, 2, "OpenChannel \"tmpaddr.txt\", 2, output",
     "open tmpaddr.txt for writing", "tmpaddr.txt", "cannot open for writing", kCopyingPass, true},
    {CallSite::kCopyAtEnd, 3, "AtEndOfFile 1", "copy: test for the end of addrbook.nv",
     "addrbook.nv", "cannot read", kCopyingPass, false},
    {CallSite::kCopyRead, 3, "ReadLine 1", "copy: read a line of addrbook.nv", "addrbook.nv",
     "cannot read", kCopyingPass, false},
    {CallSite::kCopyWrite, 3, "WriteLine 2", "copy: write the line to tmpaddr.txt", "tmpaddr.txt",
     "cannot write", kCopyingPass, false},
    {CallSite::kCloseWorkAfterCopy, 4, "CloseChannel 2", "close tmpaddr.txt after the copy",
     "tmpaddr.txt", "cannot write and close", kCopyingPass, false},
    {CallSite::kCloseBookAfterCopy, 4, "CloseChannel 1", "close addrbook.nv after the copy",
     "addrbook.nv", "cannot close", kCopyingPass, false},
    {CallSite::kOpenContacts, 6, "OpenChannel \"address.csv\", 3, input",
     "open address.csv for reading", "address.csv", "cannot open for reading", kImportingPass,
     false},
    {CallSite::kOpenWorkForAppend, 7, "OpenChannel \"tmpaddr.txt\", 4, append",
     "open tmpaddr.txt for appending", "tmpaddr.txt", "cannot open for appending", kImportingPass,
     true},
    {CallSite::kLoadAtEnd, 8, "AtEndOfFile 3", "load: test for the end of address.csv",
     "address.csv", "cannot read", kImportingPass, false},
    {CallSite::kLoadRead, 8, "ReadLine 3", "load: read a line of address.csv", "address.csv",
     "cannot read", kImportingPass, false},
    {CallSite::kSplit, 9, "SplitContactLines", "split the contact lines", "address.csv",
     "cannot split the contact lines", kSplittingPass, false},
    {CallSite::kWriteEntries, 10, "WriteEntryBlocks 4", "append the entries to tmpaddr.txt",
     "tmpaddr.txt", "cannot append the entries", kImportingPass, false},
    {CallSite::kCloseContacts, 11, "CloseChannel 3", "close address.csv", "address.csv",
     "cannot close", kImportingPass, false},
    {CallSite::kCloseWorkAfterAppend, 11, "CloseChannel 4", "close tmpaddr.txt after the entries",
     "tmpaddr.txt", "cannot write and close", kImportingPass, false},
    // The book exists and its own rights decide; a refused new book beside
    // it brings its own line.
    {CallSite::kOpenBookForWriteBack, 12, "OpenChannel \"addrbook.nv\", 5, output",
     "open addrbook.nv for the write-back", "addrbook.nv", "cannot open for the write-back",
     kWritingBackPass, false},
    {CallSite::kOpenWorkForWriteBack, 13, "OpenChannel \"tmpaddr.txt\", 6, input",
     "open tmpaddr.txt for reading it back", "tmpaddr.txt", "cannot open for reading",
     kWritingBackPass, false},
    {CallSite::kWriteBackAtEnd, 15, "AtEndOfFile 6", "write-back: test for the end of tmpaddr.txt",
     "tmpaddr.txt", "cannot read", kWritingBackPass, false},
    {CallSite::kWriteBackRead, 15, "ReadLine 6", "write-back: read a line of tmpaddr.txt",
     "tmpaddr.txt", "cannot read", kWritingBackPass, false},
    {CallSite::kWriteBackWrite, 15, "WriteLine 5", "write-back: write the line to addrbook.nv",
     "addrbook.nv", "cannot write the new address book", kWritingBackPass, false},
    {CallSite::kCloseBookAfterWriteBack, 16, "CloseChannel 5",
     "close addrbook.nv: commit the new address book", "addrbook.nv",
     "cannot commit the new address book", kWritingBackPass, false},
    {CallSite::kCloseWorkAfterWriteBack, 16, "CloseChannel 6",
     "close tmpaddr.txt after the write-back", "tmpaddr.txt", "cannot close", kWritingBackPass,
     false},
}};

// The row of the call site at `offset`, or null when no site has it.
constexpr const CallSiteDescription* CallSiteAt(std::uint16_t offset) {
  for (const CallSiteDescription& described : kCallSites) {
    if (static_cast<std::uint16_t>(described.site) == offset) return &described;
  }
  return nullptr;
}

}  // namespace trovelin

#endif  // TROVELIN_IMPORT_CALL_SITES_H_
