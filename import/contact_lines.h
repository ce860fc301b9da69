// ContactLineTable: the lines of the contact list as pass 2 loads them, every
// one kept to the end of the run with its room in the string space, but only
// those that the conversion looks at kept with their bytes: the lines before
// the first empty one, up to the last contact slot. Of the others it knows
// how many there are and whether one after the first empty line holds
// something, which is all that is said of them; its memory does not grow
// with their number.
#ifndef TROVELIN_IMPORT_CONTACT_LINES_H_
#define TROVELIN_IMPORT_CONTACT_LINES_H_

#include <cstddef>
#include <optional>
#include <vector>

#include "text/kept_room.h"
#include "text/text_charge.h"
#include "text/text_line.h"

namespace trovelin {

// Slots 0 to 100 of the split contact lines: a first line and 100 contacts.
inline constexpr std::size_t kContactSlots = 101;

class ContactLineTable {
 public:
  // True when the next line is kept with its bytes: no empty line yet and
  // fewer than kContactSlots lines.
  bool KeepsNextWhole() const { return !first_empty_ && whole_.size() < kContactSlots; }

  // Adds the next line with its bytes. REQUIRES: KeepsNextWhole().
  void Add(TextLine&& line);
  // Adds the next line as its room only (ReadLineInto's charge).
  void Add(TextCharge&& room);

  // The lines added.
  std::size_t size() const { return count_; }
  // The lines before the first empty one; all of them when none is empty.
  std::size_t LinesBeforeFirstEmpty() const { return first_empty_.value_or(count_); }
  // The lines kept with their bytes: the lines before the first empty one,
  // kContactSlots at the most.
  std::size_t WholeLines() const { return whole_.size(); }
  // The bytes of line `j` (from 0). REQUIRES: j < WholeLines().
  ByteView Line(std::size_t j) const { return whole_[j].bytes(); }
  // True when a line after the first empty one is not empty.
  bool SomethingAfterFirstEmpty() const { return something_after_first_empty_; }

 private:
  void Count(bool empty);

  std::vector<TextLine> whole_;
  KeptRoom room_;  // of the lines not kept whole
  std::size_t count_ = 0;
  std::optional<std::size_t> first_empty_;
  bool something_after_first_empty_ = false;
};

}  // namespace trovelin

#endif  // TROVELIN_IMPORT_CONTACT_LINES_H_
