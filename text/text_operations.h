// The text operations of the contact conversion. All count in bytes and
// positions from 1; every result that is a text is a new copy in the string
// space, never a view into its source.
#ifndef TROVELIN_TEXT_TEXT_OPERATIONS_H_
#define TROVELIN_TEXT_TEXT_OPERATIONS_H_

#include <cstdint>

#include "text/string_space.h"
#include "text/text_line.h"

namespace trovelin {

// The 1-based position at which the first occurrence of `pattern` in `text`
// begins; 0 when it does not occur or `text` is empty.
std::int16_t FirstPosition(ByteView text, ByteView pattern);

// The first `count` bytes of `text`: all of it when `count` is at least its
// length, the empty text for 0. Raises 5 for a negative `count` and 14 when
// the copy does not fit.
TextLine LeftmostBytes(StringSpace& space, ByteView text, int count);

// The last `count` bytes of `text`, by the rules of LeftmostBytes.
TextLine RightmostBytes(StringSpace& space, ByteView text, int count);

// The number of bytes of `text`.
std::int16_t TextLength(ByteView text);

}  // namespace trovelin

#endif  // TROVELIN_TEXT_TEXT_OPERATIONS_H_
