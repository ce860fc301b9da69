// TextLine: a byte string of 0 to 32766 bytes with no terminator, stored in
// the string space for as long as it lives.
//
// A TextLine is moved, never copied behind the caller's back: making one is
// the only way to take room, and destroying it gives the room back. The empty
// text takes no room and needs no string space.
#ifndef TROVELIN_TEXT_TEXT_LINE_H_
#define TROVELIN_TEXT_TEXT_LINE_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "text/string_space.h"
#include "text/text_charge.h"

namespace trovelin {

using ByteView = std::string_view;

// The longest text that the program holds.
inline constexpr std::size_t kMaxTextBytes = 32766;

class TextLine {
 public:
  TextLine() = default;
  // Stores a copy of `bytes` in `space`. Raises 14 when it does not fit;
  // then nothing is taken.
  TextLine(StringSpace& space, ByteView bytes);
  // Stores `head` followed by `tail` as one text, exactly as the first
  // constructor would store their concatenation.
  TextLine(StringSpace& space, ByteView head, ByteView tail);
  // Takes `bytes` as its text and `charge`, the room already taken for a
  // text of their length, as its own room. REQUIRES: charge.size() ==
  // bytes.size().
  TextLine(TextCharge&& charge, std::string&& bytes);
  ~TextLine() { Release(); }

  TextLine(TextLine&& other) noexcept
      : space_(std::exchange(other.space_, nullptr)), bytes_(std::move(other.bytes_)) {
    other.bytes_.clear();
  }
  TextLine& operator=(TextLine&& other) noexcept;
  TextLine(const TextLine&) = delete;
  TextLine& operator=(const TextLine&) = delete;

  ByteView bytes() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }

 private:
  void Release();

  StringSpace* space_ = nullptr;  // null exactly when the text is empty
  std::string bytes_;
};

}  // namespace trovelin

#endif  // TROVELIN_TEXT_TEXT_LINE_H_
