/*
 * Takes the room first and records it only once the charge succeeds.
 */
#include "text/text_charge.h"

namespace trovelin {

TextCharge::TextCharge(StringSpace& space, std::size_t length) {
  if (length == 0) return;
  space.ChargeText(length);
  space_ = &space;
  length_ = length;
}

}  // namespace trovelin
