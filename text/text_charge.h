// TextCharge: the room that a text of some length takes in the string space,
// held without the text's bytes: a line that the program has written out and
// keeps only as the string space counts it.
//
// It takes and gives back exactly the room that a TextLine of that length
// would: made, it charges the space (raising 14 when the text does not fit,
// then taking nothing); destroyed or assigned over, it gives the room back.
// The empty text takes no room.
#ifndef TROVELIN_TEXT_TEXT_CHARGE_H_
#define TROVELIN_TEXT_TEXT_CHARGE_H_

#include <cstddef>
#include <utility>

#include "text/string_space.h"

namespace trovelin {

class TextCharge {
 public:
  TextCharge() = default;
  // Inline, as Release is: lines are made, moved and dropped by the
  // thousand.
  TextCharge(StringSpace& space, std::size_t length) {
    if (length == 0) return;
    space.ChargeText(length);
    space_ = &space;
    length_ = length;
  }
  ~TextCharge() { Release(); }

  TextCharge(TextCharge&& other) noexcept
      : space_(std::exchange(other.space_, nullptr)), length_(std::exchange(other.length_, 0)) {}
  TextCharge& operator=(TextCharge&& other) noexcept {
    if (this != &other) {
      Release();
      space_ = std::exchange(other.space_, nullptr);
      length_ = std::exchange(other.length_, 0);
    }
    return *this;
  }
  TextCharge(const TextCharge&) = delete;
  TextCharge& operator=(const TextCharge&) = delete;

  std::size_t size() const { return length_; }

  // Hands the room over to the caller, who gives it back: this object then
  // holds nothing. The space is null when nothing was held.
  StringSpace* Disown() {
    length_ = 0;
    return std::exchange(space_, nullptr);
  }

 private:
  void Release() {
    if (space_ != nullptr) space_->ReleaseText(length_);
    space_ = nullptr;
    length_ = 0;
  }

  StringSpace* space_ = nullptr;  // null exactly when the length is 0
  std::size_t length_ = 0;
};

}  // namespace trovelin

#endif  // TROVELIN_TEXT_TEXT_CHARGE_H_
