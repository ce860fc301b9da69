// The entries of an address book: the labels of the five lines that a run
// writes per contact, and the entries that a book's lines hold.
//
// An entry is a "Type:Entry" line followed directly by a "Name:" line and
// an "Email:" line; an "Alias:" line right after them is its alias. The
// empty line that a run writes before each entry is not needed. Every other
// line of the book (a line of its own, an entry cut short) belongs to no
// entry.
#ifndef TROVELIN_IMPORT_BOOK_ENTRIES_H_
#define TROVELIN_IMPORT_BOOK_ENTRIES_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace trovelin {

inline constexpr std::string_view kEntryTypeLine = "Type:Entry";
inline constexpr std::string_view kNameLabel = "Name:";
inline constexpr std::string_view kEmailLabel = "Email:";
inline constexpr std::string_view kAliasLabel = "Alias:";

// One entry, its bytes as the book holds them, without the labels.
struct BookEntry {
  std::string name;
  std::string address;
  std::string alias;
  std::size_t line = 0;  // its "Type:Entry" line, from 1
};

// Gathers the entries from a book's lines, given one by one in order.
class BookEntryReader {
 public:
  // Line `number` (from 1), as the line rules read it.
  void Add(std::size_t number, std::string_view line);

  const std::vector<BookEntry>& entries() const { return entries_; }
  std::vector<BookEntry> TakeEntries() { return std::move(entries_); }

 private:
  enum class Next { kType, kName, kEmail, kAlias };

  std::vector<BookEntry> entries_;
  BookEntry entry_;
  Next next_ = Next::kType;
};

}  // namespace trovelin

#endif  // TROVELIN_IMPORT_BOOK_ENTRIES_H_
