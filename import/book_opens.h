// How a run opens its address book, and what it refuses in it: the rules
// that every reader of the book keeps, so that it sees the book a run sees.
//
// The book is a plain file on a disk. A symbolic link is followed only
// when it is its owner's or the run's own (not one that someone else
// planted in a folder that others may write), and the folder of a book
// reached through a link is this run's alone before the book is read. The
// book written back is the file the run read, unchanged since: one that
// another program changed or put in its place meanwhile is left as that
// program left it.
//
// Looked through before anything is written: bytes after an end-of-file
// mark would never be read, so a book that holds any is refused (75, with
// its line), and the book is left as it is. A book written by Unix tools
// ends its lines with LF alone; it is read by LF (and a run writes it back
// with CR LF).
#ifndef TROVELIN_IMPORT_BOOK_OPENS_H_
#define TROVELIN_IMPORT_BOOK_OPENS_H_

#include <optional>
#include <string>

#include "linefile/channel_table.h"

namespace trovelin {

// The note said of a book read with LF as the line end.
inline constexpr char kBookLineFeedEndsNote[] =
    "addrbook.nv: LF line ends (a Unix text file); read with LF as the line end and written "
    "back with CR LF";

// The rules of an opening of the book. `known` and `real_path` keep what
// the first opening (`first_open`) found: the book's facts and the path of
// the real book, which a later opening for output replaces.
OpenRules BookRules(bool first_open, std::optional<FileFacts>& known, std::string& real_path,
                    bool keep_backup = false);

// Looks through the book just opened for input as `number`: refuses data
// after an end-of-file mark (75, its line naming the offset and what to
// do). Gives true when its lines end with LF alone.
bool LookThroughBook(ChannelTable& channels, FileNumber number);

}  // namespace trovelin

#endif  // TROVELIN_IMPORT_BOOK_OPENS_H_
