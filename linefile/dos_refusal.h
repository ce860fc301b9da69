// The one mapping of a refused DOS call onto the run error it raises: a table
// keyed by the kind of call, the channel's mode and the DOS code, each row its
// run-error number and why (in the manner of the hosts' failure tables).
//
// Two facts that only DOS can tell are asked by the caller, once, and passed
// in: whether a refused create found no room for a directory entry
// (NoRoomForEntry), and whether a refusal was a sharing or lock violation
// (SharingRefused). They ask DOS for its extended error only where it has one
// (from 3.0 on), and only when the code calls for it.
#ifndef TROVELIN_LINEFILE_DOS_REFUSAL_H_
#define TROVELIN_LINEFILE_DOS_REFUSAL_H_

#include <cstdint>
#include <span>

#include "errors/error_number.h"
#include "linefile/file_channel.h"
#include "platform/dos.h"

namespace trovelin {

// The kinds of refused call whose refusals map differently.
enum class RefusedCall : std::uint8_t {
  kOpen,               // the first open of a channel's file
  kOpenAfterCreate,    // the open of a channel's file once it was made
  kCreate,             // the making of a channel's missing file
  kCreateReplacement,  // the making of a replacement's temporary file
  kAnyOther,           // a read, write, seek, close or commit, and an open
                       // refused access (after the access checks)
};

// What the caller asked of the refusal, where the code calls for it.
struct RefusalFacts {
  bool no_room = false;  // NoRoomForEntry
  bool shared = false;   // SharingRefused
};

// One row of the table: a refusal of `call` for a channel of any mode in
// `modes` (ChannelMode bits; 0 for any mode), with the DOS `code` (0 for
// any code), and, when `when_no_room` or `when_shared` is set, that fact.
struct DosRefusalRow {
  RefusedCall call = RefusedCall::kAnyOther;
  std::uint8_t modes = 0;
  std::uint16_t code = 0;
  bool when_no_room = false;
  bool when_shared = false;
  ErrorNumber number = 0;
  const char* why = "";
};

// The rows in the order they are looked at; the first row that matches
// gives the number. Every call has a last row that matches any refusal.
std::span<const DosRefusalRow> DosRefusalTable();

// The run-error number for the refusal `code` of `call` on a channel of
// `mode`, given what the caller found out (`facts`).
ErrorNumber DosRefusalNumber(RefusedCall call, ChannelMode mode, std::uint16_t code,
                             RefusalFacts facts = {});

// Whether the refused create (DOS code `code`) found no room for the new
// directory entry: access denied, with extended error 82, or on a DOS
// without extended errors, where access denied to a create says just that.
// Asks `dos` for its extended error only for access denied on DOS 3.0 on.
bool NoRoomForEntry(Dos& dos, DosVersion version, std::uint16_t code);

// Whether the last refusal was a sharing or a lock violation (extended
// error 32 or 33); always false before DOS 3.0, which is then not asked.
bool SharingRefused(Dos& dos, DosVersion version);

}  // namespace trovelin

#endif  // TROVELIN_LINEFILE_DOS_REFUSAL_H_
