/*
 * A state machine over the book's lines: next_ holds the label awaited, a match returns early, and
 * a mismatch leaves the switch to be tried as the first line of a new entry.
 */
#include "import/book_entries.h"

namespace trovelin {

void BookEntryReader::Add(std::size_t number, std::string_view line) {
  switch (next_) {
    case Next::kName:
      if (line.starts_with(kNameLabel)) {
        entry_.name.assign(line.substr(kNameLabel.size()));
        next_ = Next::kEmail;
        return;
      }
      break;
    case Next::kEmail:
      if (line.starts_with(kEmailLabel)) {
        entry_.address.assign(line.substr(kEmailLabel.size()));
        // Stored before any alias line is seen, so the alias case fills in entries_.back(), not
        // entry_.
        entries_.push_back(entry_);
        next_ = Next::kAlias;
        return;
      }
      break;
    case Next::kAlias:
      next_ = Next::kType;
      if (line.starts_with(kAliasLabel)) {
        entries_.back().alias.assign(line.substr(kAliasLabel.size()));
        return;
      }
      break;
    case Next::kType: break;
  }
  // A line that no entry expects may begin the next one.
  next_ = Next::kType;
  if (line == kEntryTypeLine) {
    entry_ = BookEntry{};
    entry_.line = number;
    next_ = Next::kName;
  }
}

}  // namespace trovelin
