#include "exports/seen_lines.h"

#include <bit>
#include <cstring>
#include <new>

namespace trovelin {
namespace {

constexpr bool IsLittleEndian() { return std::endian::native == std::endian::little; }

// A 64-bit hash of the line, eight bytes a step.
std::uint64_t Fingerprint(std::string_view line) {
  constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;
  std::uint64_t hash = line.size() * kMultiplier;
  std::size_t at = 0;
  for (; at + 8 <= line.size(); at += 8) {
    std::uint64_t eight = 0;
    std::memcpy(&eight, line.data() + at, 8);
    hash = (hash ^ eight) * kMultiplier;
    hash ^= hash >> 29;
  }
  // The last bytes by one load of the line's last eight where it has
  // eight (bytes copied one by one into a word make the load wait).
  std::uint64_t last = 0;
  const std::size_t left = line.size() - at;
  if (left > 0 && line.size() >= 8) {
    std::memcpy(&last, line.data() + line.size() - 8, 8);
    // The bytes before `at` out: the low bytes of a little-endian word.
    last = IsLittleEndian() ? last >> (8 * (8 - left)) : last << (8 * (8 - left));
  } else {
    std::memcpy(&last, line.data() + at, left);
  }
  hash = (hash ^ last) * kMultiplier;
  // The last mix spreads every bit into the low ones, which pick the slot.
  hash ^= hash >> 32;
  hash *= 0xD6E8FEB86659FD93ULL;
  hash ^= hash >> 32;
  // 0 marks a free slot.
  return hash == 0 ? 1 : hash;
}

}  // namespace

SeenLines::SeenLines()
    // calloc: pages of zeros that the system gives as they are first
    // touched, so that a short export costs none of the table's room.
    : table_(static_cast<std::uint64_t*>(std::calloc(kSlots, sizeof(std::uint64_t)))),
      filter_((std::size_t{1} << kFilterBitsLog2) / 64, 0) {
  if (!table_) throw std::bad_alloc();
}

bool SeenLines::InTable(std::uint64_t fingerprint) const {
  constexpr std::size_t kMask = kSlots - 1;
  for (auto slot = static_cast<std::size_t>(fingerprint) & kMask; table_[slot] != 0;
       slot = (slot + 1) & kMask) {
    if (table_[slot] == fingerprint) return true;
  }
  return false;
}

bool SeenLines::SeenBefore(std::string_view line) {
  const std::uint64_t fingerprint = Fingerprint(line);
  // A line whose bit in the filter is clear was never kept.
  const auto bit = static_cast<std::size_t>(fingerprint >> (64 - kFilterBitsLog2));
  std::uint64_t& filter_word = filter_[bit / 64];
  const std::uint64_t filter_bit = std::uint64_t{1} << (bit % 64);
  if ((filter_word & filter_bit) != 0 && InTable(fingerprint)) return true;
  if (full()) return false;
  constexpr std::size_t kMask = kSlots - 1;
  auto slot = static_cast<std::size_t>(fingerprint) & kMask;
  while (table_[slot] != 0) slot = (slot + 1) & kMask;
  table_[slot] = fingerprint;
  filter_word |= filter_bit;
  ++kept_;
  return false;
}

}  // namespace trovelin
