/*
 * Searches and cuts byte texts; each cut is charged to the space by TextLine's constructor.
 */
#include "text/text_operations.h"

#include <cstddef>

#include "errors/run_error.h"

namespace trovelin {

std::int16_t FirstPosition(ByteView text, ByteView pattern) {
  // An empty pattern is found at offset 0, so without this test an empty text would give 1.
  if (text.empty()) return 0;
  const std::size_t found = text.find(pattern);
  if (found == ByteView::npos) return 0;
  return static_cast<std::int16_t>(found + 1);
}

TextLine LeftmostBytes(StringSpace& space, ByteView text, int count) {
  // A negative count would convert to a huge size and yield the whole text.
  if (count < 0) RaiseRunError(error::kIllegalFunctionCall);
  return TextLine(space, text.substr(0, static_cast<std::size_t>(count)));
}

TextLine RightmostBytes(StringSpace& space, ByteView text, int count) {
  if (count < 0) RaiseRunError(error::kIllegalFunctionCall);
  const auto n = static_cast<std::size_t>(count);
  // Of 5 bytes, a count of 2 starts at offset 3; the test keeps the subtraction from wrapping.
  return TextLine(space, n >= text.size() ? text : text.substr(text.size() - n));
}

std::int16_t TextLength(ByteView text) { return static_cast<std::int16_t>(text.size()); }

}  // namespace trovelin
