// The call sites of the import run. A failure report names the call during
// which the failure happened by its offset; the offsets are fixed, one for
// each call, and never change from build to build.
#ifndef TROVELIN_IMPORT_CALL_SITES_H_
#define TROVELIN_IMPORT_CALL_SITES_H_

#include <array>
#include <cstdint>
#include <string_view>

namespace trovelin {

enum class CallSite : std::uint16_t {
  // Pass 1, copy.
  kOpenBookForCopy = 0x0025,     // step 1: OpenChannel "addrbook.nv", 1, input
  kOpenWorkForCopy = 0x0037,     // step 2: OpenChannel "tmpaddr.txt", 2, output
  kCopyAtEnd = 0x0049,           // step 3: AtEndOfFile 1
  kCopyRead = 0x005E,            // step 3: ReadLine 1
  kCopyWrite = 0x0071,           // step 3: WriteLine 2
  kCloseWorkAfterCopy = 0x0083,  // step 4: CloseChannel 2
  kCloseBookAfterCopy = 0x008B,  // step 4: CloseChannel 1
  // Pass 2, import.
  kOpenContacts = 0x009D,          // step 6: OpenChannel "address.csv", 3, input
  kOpenWorkForAppend = 0x00AF,     // step 7: OpenChannel "tmpaddr.txt", 4, append
  kLoadAtEnd = 0x00C1,             // step 8: AtEndOfFile 3
  kLoadRead = 0x00D6,              // step 8: ReadLine 3
  kSplit = 0x00E6,                 // step 9: SplitContactLines
  kWriteEntries = 0x00EE,          // step 10: WriteEntryBlocks 4
  kCloseContacts = 0x00F8,         // step 11: CloseChannel 3
  kCloseWorkAfterAppend = 0x0100,  // step 11: CloseChannel 4
  // Pass 3, write-back.
  kOpenBookForWriteBack = 0x0112,     // step 12: OpenChannel "addrbook.nv", 5, output
  kOpenWorkForWriteBack = 0x0124,     // step 13: OpenChannel "tmpaddr.txt", 6, input
  kWriteBackAtEnd = 0x0136,           // step 15: AtEndOfFile 6
  kWriteBackRead = 0x014B,            // step 15: ReadLine 6
  kWriteBackWrite = 0x015E,           // step 15: WriteLine 5
  kCloseBookAfterWriteBack = 0x0170,  // step 16: CloseChannel 5
  kCloseWorkAfterWriteBack = 0x0178,  // step 16: CloseChannel 6
};

struct CallSiteDescription {
  CallSite site;
  std::string_view step;
};

// Every call site with the step it names, in the order of the run.
inline constexpr std::array<CallSiteDescription, 22> kCallSites{{
    {CallSite::kOpenBookForCopy, "open addrbook.nv for reading"},
    {CallSite::kOpenWorkForCopy, "open tmpaddr.txt for writing"},
    {CallSite::kCopyAtEnd, "copy: test for the end of addrbook.nv"},
    {CallSite::kCopyRead, "copy: read a line of addrbook.nv"},
    {CallSite::kCopyWrite, "copy: write the line to tmpaddr.txt"},
    {CallSite::kCloseWorkAfterCopy, "close tmpaddr.txt after the copy"},
    {CallSite::kCloseBookAfterCopy, "close addrbook.nv after the copy"},
    {CallSite::kOpenContacts, "open address.csv for reading"},
    {CallSite::kOpenWorkForAppend, "open tmpaddr.txt for appending"},
    {CallSite::kLoadAtEnd, "load: test for the end of address.csv"},
    {CallSite::kLoadRead, "load: read a line of address.csv"},
    {CallSite::kSplit, "split the contact lines"},
    {CallSite::kWriteEntries, "append the entries to tmpaddr.txt"},
    {CallSite::kCloseContacts, "close address.csv"},
    {CallSite::kCloseWorkAfterAppend, "close tmpaddr.txt after the entries"},
    {CallSite::kOpenBookForWriteBack, "open addrbook.nv for the write-back"},
    {CallSite::kOpenWorkForWriteBack, "open tmpaddr.txt for reading it back"},
    {CallSite::kWriteBackAtEnd, "write-back: test for the end of tmpaddr.txt"},
    {CallSite::kWriteBackRead, "write-back: read a line of tmpaddr.txt"},
    {CallSite::kWriteBackWrite, "write-back: write the line to addrbook.nv"},
    {CallSite::kCloseBookAfterWriteBack, "close addrbook.nv: commit the new address book"},
    {CallSite::kCloseWorkAfterWriteBack, "close tmpaddr.txt after the write-back"},
}};

}  // namespace trovelin

#endif  // TROVELIN_IMPORT_CALL_SITES_H_
