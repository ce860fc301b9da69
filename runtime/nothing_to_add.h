// NothingToAdd: a run whose list adds no entry changes nothing.
//
// Before the first pass, with the folder locked, the run looks ahead over a
// DryRunDos (runtime/dry_attempt.h): when the list would add no entry (it is
// empty or a header alone, its contacts have no e-mail part, or --new-only
// leaves them all out) and the run would get that far, the book, its backup
// and the working file are left exactly as they are, bytes and times: a
// rewrite would only give the book its own lines again, while it would
// replace the backup of the last run, the one undo there is, with the book
// as it stands. Standard error then gets the notes that the run would give
// after it went through (but not the one of a book written back with CR
// LF), and the line
//   trovelin: address.csv: nothing to add; addrbook.nv and tmpaddr.txt are left as they are
// with ", and no backup is made" when one was asked for.
#ifndef TROVELIN_RUNTIME_NOTHING_TO_ADD_H_
#define TROVELIN_RUNTIME_NOTHING_TO_ADD_H_

#include <cstdint>

#include "platform/dos.h"
#include "runtime/command_line.h"

namespace trovelin {

// Looks ahead with a string space of `capacity` bytes: true, with the
// notes said, when the run has nothing to add and is to end with 0; false
// when the run is to go on (also when the look ahead failed: the run then
// fails as it does). REQUIRES: the current folder locked by this run.
bool NothingToAdd(Dos& dos, std::uint32_t capacity, const RunOptions& options);

}  // namespace trovelin

#endif  // TROVELIN_RUNTIME_NOTHING_TO_ADD_H_
