#include "text/text_charge.h"

namespace trovelin {

TextCharge::TextCharge(StringSpace& space, std::size_t length) {
  if (length == 0) return;
  space.ChargeText(length);
  space_ = &space;
  length_ = length;
}

TextCharge& TextCharge::operator=(TextCharge&& other) noexcept {
  if (this != &other) {
    Release();
    space_ = std::exchange(other.space_, nullptr);
    length_ = std::exchange(other.length_, 0);
  }
  return *this;
}

void TextCharge::Release() {
  if (space_ != nullptr) space_->ReleaseText(length_);
  space_ = nullptr;
  length_ = 0;
}

}  // namespace trovelin
