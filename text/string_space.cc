#include "text/string_space.h"

#include "errors/run_error.h"

namespace trovelin {

std::uint32_t StringSpace::CapacityForDataArea(std::uint32_t granted) {
  if (granted >= kFullDataAreaBytes) return kFullStringSpaceBytes;
  const std::uint32_t shortfall = kFullDataAreaBytes - granted;
  return shortfall >= kFullStringSpaceBytes ? 0 : kFullStringSpaceBytes - shortfall;
}

std::uint32_t StringSpace::TextCost(std::size_t length) {
  if (length == 0) return 0;
  const std::uint64_t bytes = static_cast<std::uint64_t>(length) + 2;
  return static_cast<std::uint32_t>((bytes + 1) & ~std::uint64_t{1});
}

void StringSpace::ChargeText(std::size_t length) {
  // Lengths past what the area could ever hold are refused before the cost
  // is computed, so no size wraps around.
  if (length > capacity_) RaiseRunError(error::kOutOfStringSpace);
  const std::uint32_t cost = TextCost(length);
  if (!Fits(cost)) RaiseRunError(error::kOutOfStringSpace);
  used_ += cost;
}

void StringSpace::ReleaseText(std::size_t length) { used_ -= TextCost(length); }

void StringSpace::TakeBlock(std::uint32_t buffer_bytes) {
  const std::uint64_t cost = std::uint64_t{buffer_bytes} + kChannelBlockOverheadBytes;
  if (!Fits(cost)) RaiseRunError(error::kOutOfMemory);
  used_ += static_cast<std::uint32_t>(cost);
}

void StringSpace::GiveBackBlock(std::uint32_t buffer_bytes) {
  used_ -= buffer_bytes + kChannelBlockOverheadBytes;
}

}  // namespace trovelin
