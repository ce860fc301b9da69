// BookContacts: the contacts that an address book already holds, and the
// contacts of a list that it, or the list itself before them, holds.
//
// A contact is in the book when a "Name:" line with its name part is
// followed by an "Email:" line with its e-mail part (the lines of the
// entries that a run writes), compared as people read them:
//  - the address with the blanks (spaces and tabs) at both ends trimmed and
//    its letters case folded, the local part too (the mail services people
//    use treat "Ann.ONeil@Example.COM" and "ann.oneil@example.com" alike);
//  - the name by its words (cut at blanks, tabs and commas), case folded,
//    in any order: "Doe, John", "John Doe" and "DOE John" are one name.
// Letters are folded as ASCII letters; other bytes compare as they stand.
// A list's repeats are found by the same rule.
#ifndef TROVELIN_IMPORT_BOOK_CONTACTS_H_
#define TROVELIN_IMPORT_BOOK_CONTACTS_H_

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "import/import_tables.h"
#include "linefile/line_copy.h"
#include "platform/dos.h"

namespace trovelin {

// Name part and e-mail part, as views of bytes that the caller keeps.
using ContactPair = std::pair<std::string_view, std::string_view>;

// A contact as one key: its name's words, folded and sorted, joined by one
// blank; a 0x00 byte; its address trimmed and folded. A line as a run reads
// it holds no 0x00 byte, so only contacts that read alike share a key.
std::string ContactKey(const ContactPair& contact);

// Looked up by a key of string_view, without making a string of it.
struct ContactKeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
};
// By key, the book's first contact of that key as it stands: its name, a
// 0x00 byte and its address.
using BookContacts = std::unordered_map<std::string, std::string, ContactKeyHash, std::equal_to<>>;

// Collects the contacts of a book from the lines that the copy of the book
// shows it (CopyLines): the lines as the run reads them.
class BookContactsWatch final : public LineWatch {
 public:
  BookContactsWatch() : LineWatch("NE") {}

  void Seen(std::size_t number, std::string_view line) override;

  // The contacts of the lines seen, taken away.
  BookContacts TakeContacts() { return std::move(contacts_); }
  // How many entries the lines seen hold (a "Name:" line, then an "Email:"
  // line), the same contact twice counted twice.
  std::size_t Entries() const { return entries_; }

 private:
  BookContacts contacts_;
  std::string key_;            // the name part of the last "Name:" line
  std::size_t name_line_ = 0;  // its number, plus one; 0 before the first
  std::size_t entries_ = 0;
};

// How the contacts of a list stand against a book.
struct ContactsAgainstBook {
  std::vector<std::size_t> in_book;  // slots of contacts the book holds
  // For each slot of `in_book`, how it matched: empty when the book holds
  // the same bytes, else the book's spelling: "as \"Doe, John\" <JOHN@X.ORG>".
  std::vector<std::string> spelled;
  std::vector<std::size_t> repeated;  // slots of contacts the list held before
  std::vector<bool> left_out;         // by slot: one of the two above
  // For each slot of `repeated`, the slot of its first line.
  std::vector<std::size_t> first_of;
};

// The contacts `parts` of a list by slot (slot 0, the header, is no
// contact), against `book`, and with `repeats` against the list's earlier
// lines: those of an empty e-mail part are not imported and count as
// neither.
ContactsAgainstBook CompareWithBook(const BookContacts& book, const std::vector<ContactPair>& parts,
                                    bool repeats);

// The name and e-mail parts of the split lines of `tables`, by slot.
std::vector<ContactPair> SplitParts(const ImportTables& tables, std::size_t split_lines);

// "line 7" or "lines 2, 5, 9" for the slots `slots` (slot k is line
// k + 1), naming at most `named` of them: "lines 2, 3, 4 and 34 more".
std::string LinesOfSlots(const std::vector<std::size_t>& slots, std::size_t named);

// Says on standard error, when some of the `imported` contacts were in the
// book already: "address.csv: 37 of 37 contacts were already in the book
// (imported before?): lines 2, 3, ... and 27 more", and for those that the
// book spells otherwise (the first ten) "; line 3 as \"Doe, John\"
// <JOHN@X.ORG>". Nothing otherwise.
void NoteAlreadyInTheBook(Dos& dos, const ContactsAgainstBook& compared, std::size_t imported);

// Says on standard error, one line each, which contacts were left out as in
// the book already (with the book's other spellings, as above) and which
// as repeats of an earlier line of the list.
void NoteLeftOut(Dos& dos, const ContactsAgainstBook& compared);

}  // namespace trovelin

#endif  // TROVELIN_IMPORT_BOOK_CONTACTS_H_
