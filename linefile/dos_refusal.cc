/*
 * Turns a refused DOS call into a run-error number by walking one constant table from top to
 * bottom and taking the first row that fits. The caller first gathers the facts that only DOS can
 * tell, through the two query functions at the end, and passes them in with the call kind, mode
 * and code. The lookup itself never talks to DOS, so its answer depends on its arguments alone.
 * Because the first match wins, the order of the rows is part of the mapping.
 */
#include "linefile/dos_refusal.h"

namespace trovelin {

namespace {

// The modes as bit masks, so that one row could name several by or-ing them. Output has no mask
// here: it is answered by the any-mode rows that follow the input and append rows.
constexpr auto kInput = static_cast<std::uint8_t>(ChannelMode::kInput);
constexpr auto kAppend = static_cast<std::uint8_t>(ChannelMode::kAppend);
// Zero is free to mean "any" because a mode mask without bits could match nothing. A zero code in
// a row likewise cannot stand for a literal code 0.
constexpr std::uint8_t kAnyMode = 0;
constexpr std::uint16_t kAnyCode = 0;

constexpr DosRefusalRow Row(RefusedCall call, std::uint8_t modes, std::uint16_t code,
                            ErrorNumber number, const char* why) {
  // Both fact flags are off, so such a row matches whatever the caller found out.
  return {call, modes, code, false, false, number, why};
}
// Tied to access denied, the one code for which NoRoomForEntry can answer true.
constexpr DosRefusalRow NoRoomRow(RefusedCall call, ErrorNumber number, const char* why) {
  return {call, kAnyMode, dos_error::kAccessDenied, true, false, number, why};
}

using enum RefusedCall;

// Within a call kind, narrow rows must precede wider ones, and a catch-all must come last. For a
// refused create with access denied, no_room set gives kTooManyFiles; without it the next row
// gives kPathFileAccessError. Swapped, the wider row would hide the no-room one. Likewise, an open
// refused with a code that has no row of its own gives kFileNotFound for input,
// kPathFileAccessError for append and kTooManyFiles for output.
constexpr DosRefusalRow kRows[] = {
    // The first open of a channel's file.
    Row(kOpen, kAnyMode, dos_error::kPathNotFound, error::kPathNotFound,
        "no folder on the way to the file"),
    Row(kOpen, kAnyMode, dos_error::kFileNotFound, error::kFileNotFound,
        "no such file, and it is not made"),
    // Access denied, once the access checks have found nothing to say, is
    // answered as any other call is.
    {kOpen, kAnyMode, dos_error::kAccessDenied, false, true, error::kPermissionDenied,
     "another process holds the file or a lock on it"},
    Row(kOpen, kAnyMode, dos_error::kAccessDenied, error::kPathFileAccessError,
        "the file may not be opened so"),
    Row(kOpen, kInput, kAnyCode, error::kFileNotFound, "a file to read that cannot be opened"),
    Row(kOpen, kAppend, kAnyCode, error::kPathFileAccessError,
        "a file to append to that cannot be opened"),
    Row(kOpen, kAnyMode, kAnyCode, error::kTooManyFiles, "a file to write that cannot be opened"),
    // The open of the file once it was made for the channel: a missing
    // folder is no longer what keeps it from opening.
    Row(kOpenAfterCreate, kAnyMode, dos_error::kFileNotFound, error::kFileNotFound,
        "the file made is gone again"),
    {kOpenAfterCreate, kAnyMode, dos_error::kAccessDenied, false, true, error::kPermissionDenied,
     "another process holds the file or a lock on it"},
    Row(kOpenAfterCreate, kAnyMode, dos_error::kAccessDenied, error::kPathFileAccessError,
        "the file made may not be opened so"),
    Row(kOpenAfterCreate, kInput, kAnyCode, error::kFileNotFound,
        "a file to read that cannot be opened"),
    Row(kOpenAfterCreate, kAppend, kAnyCode, error::kPathFileAccessError,
        "a file made to append to that cannot be opened"),
    Row(kOpenAfterCreate, kAnyMode, kAnyCode, error::kTooManyFiles,
        "a file made to write that cannot be opened"),
    // The making of a channel's missing file.
    Row(kCreate, kAnyMode, dos_error::kFileNotFound, error::kFileNotFound,
        "no folder to make the file in"),
    NoRoomRow(kCreate, error::kTooManyFiles, "no room in the folder for another name"),
    Row(kCreate, kAnyMode, dos_error::kAccessDenied, error::kPathFileAccessError,
        "the folder refuses a new file"),
    Row(kCreate, kAppend, kAnyCode, error::kPathFileAccessError,
        "a file to append to that cannot be made"),
    Row(kCreate, kAnyMode, kAnyCode, error::kTooManyFiles, "a file to write that cannot be made"),
    // The making of the temporary file that replaces a file on close.
    Row(kCreateReplacement, kAnyMode, dos_error::kPathNotFound, error::kPathNotFound,
        "the folder of the file is gone"),
    Row(kCreateReplacement, kAnyMode, dos_error::kFileNotFound, error::kFileNotFound,
        "the folder of the file is gone"),
    NoRoomRow(kCreateReplacement, error::kTooManyFiles, "no room in the folder for another name"),
    Row(kCreateReplacement, kAnyMode, dos_error::kAccessDenied, error::kPathFileAccessError,
        "the folder refuses a new file"),
    Row(kCreateReplacement, kAnyMode, dos_error::kFileExists, error::kPathFileAccessError,
        "another run made the temporary file"),
    Row(kCreateReplacement, kAnyMode, kAnyCode, error::kTooManyFiles,
        "the temporary file cannot be made"),
    // Any other call: a sharing or lock violation is a permission refused,
    // everything else a failure of the path or file.
    {kAnyOther, kAnyMode, kAnyCode, false, true, error::kPermissionDenied,
     "another process holds the file or a lock on it"},
    Row(kAnyOther, kAnyMode, kAnyCode, error::kPathFileAccessError, "the call was refused"),
};

// Each condition can only rule a row out. A fact that is set never excludes a row that does not
// ask for it.
bool Matches(const DosRefusalRow& row, RefusedCall call, ChannelMode mode, std::uint16_t code,
             RefusalFacts facts) {
  if (row.call != call) return false;
  if (row.modes != kAnyMode && (row.modes & static_cast<std::uint8_t>(mode)) == 0) return false;
  if (row.code != kAnyCode && row.code != code) return false;
  if (row.when_no_room && !facts.no_room) return false;
  return !row.when_shared || facts.shared;
}

}  // namespace

// The span views a constant array of static lifetime, so it stays valid after the call.
std::span<const DosRefusalRow> DosRefusalTable() { return kRows; }

ErrorNumber DosRefusalNumber(RefusedCall call, ChannelMode mode, std::uint16_t code,
                             RefusalFacts facts) {
  for (const DosRefusalRow& row : kRows) {
    if (Matches(row, call, mode, code, facts)) return row.number;
  }
  // Each enumerator of RefusedCall has a row open to any mode, code and facts, so this is reached
  // only by a value outside the enumeration; a new call kind without rows would end here too.
  return error::kPathFileAccessError;
}

bool NoRoomForEntry(Dos& dos, DosVersion version, std::uint16_t code) {
  // The order of the tests matters: another code answers false and an older DOS answers true, both
  // before the extended error is asked for.
  return code == dos_error::kAccessDenied &&
         (!version.HasExtendedError() ||
          dos.ExtendedError() == dos_error::kCannotMakeDirectoryEntry);
}

bool SharingRefused(Dos& dos, DosVersion version) {
  if (!version.HasExtendedError()) return false;
  // Asked once and kept, so both comparisons judge the same answer. It describes the latest
  // failure, so call this before another DOS call can replace it.
  const std::uint16_t extended = dos.ExtendedError();
  return extended == dos_error::kSharingViolation || extended == dos_error::kLockViolation;
}

}  // namespace trovelin
