#include "import/contact_lines.h"

#include <utility>

namespace trovelin {

void ContactLineTable::Add(TextLine&& line) {
  const bool empty = line.empty();
  // An empty line takes no room and has no bytes to keep.
  if (!empty) whole_.push_back(std::move(line));
  Count(empty);
}

void ContactLineTable::Add(TextCharge&& room) {
  const bool empty = room.size() == 0;
  room_.Add(std::move(room));
  Count(empty);
}

void ContactLineTable::Count(bool empty) {
  if (empty && !first_empty_) {
    first_empty_ = count_;
  } else if (!empty && first_empty_) {
    something_after_first_empty_ = true;
  }
  ++count_;
}

}  // namespace trovelin
