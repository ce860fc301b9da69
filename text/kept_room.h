// KeptRoom: the room in the string space of any number of texts that are
// kept to the end of a pass without their bytes (the lines that a copy
// writes out as it reads them), held as one sum: its memory does not grow
// with the number of texts, empty ones included.
//
// Each text is charged when it is added, exactly as a TextCharge of its
// length would charge it; the whole sum is given back when the KeptRoom is
// destroyed. The space accounting is that of one TextCharge per text kept
// until then.
#ifndef TROVELIN_TEXT_KEPT_ROOM_H_
#define TROVELIN_TEXT_KEPT_ROOM_H_

#include <cstddef>
#include <cstdint>
#include <utility>

#include "text/string_space.h"
#include "text/text_charge.h"

namespace trovelin {

class KeptRoom {
 public:
  KeptRoom() = default;
  ~KeptRoom() {
    if (space_ != nullptr) space_->ReleaseRoom(cost_);
  }
  KeptRoom(const KeptRoom&) = delete;
  KeptRoom& operator=(const KeptRoom&) = delete;

  // Charges the room of a text of `length` bytes, as TextCharge(space,
  // length) does: raises 14 when it does not fit, and then keeps nothing
  // more. REQUIRES: every text of a KeptRoom is charged to the same space.
  void Add(StringSpace& space, std::size_t length) {
    space.ChargeText(length);
    Keep(&space, length);
  }

  // Takes over the room that `charge` holds.
  void Add(TextCharge&& charge) {
    const std::size_t length = charge.size();
    Keep(charge.Disown(), length);
  }

  // The texts added, and the room that they take together.
  std::size_t count() const { return count_; }
  std::uint32_t cost() const { return cost_; }

 private:
  void Keep(StringSpace* space, std::size_t length) {
    if (space != nullptr) space_ = space;
    cost_ += StringSpace::TextCost(length);
    ++count_;
  }

  StringSpace* space_ = nullptr;  // null while nothing is charged
  std::uint32_t cost_ = 0;
  std::size_t count_ = 0;
};

}  // namespace trovelin

#endif  // TROVELIN_TEXT_KEPT_ROOM_H_
