#include "text/text_line.h"

namespace trovelin {

TextLine::TextLine(StringSpace& space, ByteView bytes) {
  if (bytes.empty()) return;
  space.ChargeText(bytes.size());
  space_ = &space;
  bytes_.assign(bytes);
}

TextLine& TextLine::operator=(TextLine&& other) noexcept {
  if (this != &other) {
    Release();
    space_ = std::exchange(other.space_, nullptr);
    bytes_ = std::move(other.bytes_);
    other.bytes_.clear();
  }
  return *this;
}

void TextLine::Release() {
  if (space_ != nullptr) space_->ReleaseText(bytes_.size());
  space_ = nullptr;
  bytes_.clear();
}

}  // namespace trovelin
