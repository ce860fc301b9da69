// The contact conversion: contact lines split at their first comma, and one
// five-line entry block appended per contact.
//
// An entry block, for a name part N and an e-mail part E, is the lines
// "", "Type:Entry", "Name:" N, "Email:" E and "Alias:", each ending in CR LF:
// 37 bytes beyond N and E.
#ifndef TROVELIN_IMPORT_CONTACT_CONVERSION_H_
#define TROVELIN_IMPORT_CONTACT_CONVERSION_H_

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "import/book_contacts.h"
#include "import/import_tables.h"
#include "linefile/channel_table.h"

namespace trovelin {

// Splits ContactLines from slot 0 up to the first empty line into
// ContactNames (the bytes before the first comma) and ContactEmails (every
// byte after it), and gives the number of lines split. Raises, in each case
// before any entry is written: 5 first of all when the first line begins
// with a UTF-16 byte-order mark (FF FE or FE FF), 5 for a non-empty line
// without a comma (its line number in the diagnostic), 14 when a part does
// not fit the string space, and 9 when a line follows slot 100 before any
// empty line (more contacts than one run takes; their count in the
// diagnostic).
std::size_t SplitContactLines(StringSpace& space, ImportTables& tables);

// Appends the entry block of each split line from slot 1 up to the last of
// `split_lines` to channel `number`, passing over a contact whose e-mail
// part is empty and one whose slot is true in `left_out` (which may be
// shorter: the slots past it are not left out). Gives the number of blocks
// appended. Raises what WriteText and WriteLine raise.
std::size_t WriteEntryBlocks(ChannelTable& channels, const ImportTables& tables,
                             std::size_t split_lines, FileNumber number,
                             const std::vector<bool>& left_out = {});

// Says on standard error, one line each, what a run with `split_lines`
// split lines passed over: the contacts without an e-mail part (their line
// numbers, the header being line 1), the lines after the first empty line
// when one of them is not empty (how many, and the empty line's number),
// and a header line whose e-mail part holds "@". Says nothing otherwise.
void NotePassedOver(Dos& dos, const ImportTables& tables, std::size_t split_lines);

// The texts of the notes that are said of one line, without the
// "address.csv:N: " before them.
inline constexpr char kMixedLineEndsNote[] =
    "mixed line ends (LF and CR); an LF inside a line is read as data";
inline constexpr char kHeaderHoldsAtNote[] =
    "the header line's e-mail part holds \"@\"; it is probably a contact, and the first "
    "line is never imported";

// The slot of the first of the first `split_lines` lines that holds an LF
// outside double quotes (see NoteMixedLineEnds); nothing when none does.
std::optional<std::size_t> MixedLineEndsSlot(const ImportTables& tables, std::size_t split_lines);

// Says on standard error when the list is plainly a whole export rather
// than a two-column list: one line when the header has more than two
// columns (commas outside double quotes) and the e-mail part of more than
// half of the imported contacts (of the first `split_lines`) holds a
// comma; and one line per imported contact whose name part begins with a
// double quote that it does not close (the first comma was inside the
// quotes), with its line number.
void NoteWholeExport(Dos& dos, const ImportTables& tables, std::size_t split_lines);

// A note and the slot of the line it is said of (0 for the list as a whole).
using SlotNote = std::pair<std::size_t, std::string>;

// The lines that NoteWholeExport says, for the name and e-mail parts
// `parts` by slot (as SplitParts gives them; a check gives them for every
// line that has a comma), each with its slot.
std::vector<SlotNote> WholeExportNotes(const std::vector<ContactPair>& parts);

// Whether the first contact line begins with a UTF-16 byte-order mark, for
// which SplitContactLines refuses the list.
bool IsUtf16List(const ImportTables& tables);

// Says on standard error, in one line, when a list read with CR line ends
// holds a line (of the first `split_lines`) with an LF outside double
// quotes: its line ends are mixed, and that LF was read as data. An LF
// inside quotes is a note of several lines, which is no news.
void NoteMixedLineEnds(Dos& dos, const ImportTables& tables, std::size_t split_lines);

}  // namespace trovelin

#endif  // TROVELIN_IMPORT_CONTACT_CONVERSION_H_
