/*
 * Ties a text's bytes to their room: new texts are charged before they are stored, and moves carry
 * the room along.
 */
#include "text/text_line.h"

namespace trovelin {

TextLine::TextLine(StringSpace& space, ByteView bytes) {
  if (bytes.empty()) return;
  space.ChargeText(bytes.size());
  space_ = &space;
  bytes_.assign(bytes);
}

TextLine::TextLine(StringSpace& space, ByteView head, ByteView tail) {
  const std::size_t length = head.size() + tail.size();
  if (length == 0) return;
  space.ChargeText(length);
  space_ = &space;
  bytes_.reserve(length);
  bytes_.append(head);
  bytes_.append(tail);
}

TextLine::TextLine(TextCharge&& charge, std::string&& bytes)
    : space_(charge.Disown()), bytes_(std::move(bytes)) {}

TextLine& TextLine::operator=(TextLine&& other) noexcept {
  if (this != &other) {
    Release();
    space_ = std::exchange(other.space_, nullptr);
    bytes_ = std::move(other.bytes_);
    // A moved-from string may hold anything; clearing it keeps the source empty, to match its null
    // space.
    other.bytes_.clear();
  }
  return *this;
}

void TextLine::Release() {
  // Must come before the clear, as the size determines the room given back.
  if (space_ != nullptr) space_->ReleaseText(bytes_.size());
  space_ = nullptr;
  bytes_.clear();
}

}  // namespace trovelin
