/*
 * Derives the capacity from the data area and charges channel blocks against the same count that
 * texts use.
 */
#include "text/string_space.h"

#include "errors/run_error.h"

namespace trovelin {

std::uint32_t StringSpace::CapacityForDataArea(std::uint32_t granted) {
  if (granted >= kFullDataAreaBytes) return kFullStringSpaceBytes;
  const std::uint32_t shortfall = kFullDataAreaBytes - granted;
  // A grant of 60000 falls 5536 short and leaves 52554; a shortfall past the full size would wrap.
  return shortfall >= kFullStringSpaceBytes ? 0 : kFullStringSpaceBytes - shortfall;
}

void StringSpace::RefuseText() { RaiseRunError(error::kOutOfStringSpace); }

void StringSpace::TakeBlock(std::uint32_t buffer_bytes) {
  // Summed in 64 bits, so a huge buffer cannot wrap and seem to fit.
  const std::uint64_t cost = std::uint64_t{buffer_bytes} + kChannelBlockOverheadBytes;
  if (!Fits(cost)) RaiseRunError(error::kOutOfMemory);
  used_ += static_cast<std::uint32_t>(cost);
}

void StringSpace::GiveBackBlock(std::uint32_t buffer_bytes) {
  used_ -= buffer_bytes + kChannelBlockOverheadBytes;
}

}  // namespace trovelin
