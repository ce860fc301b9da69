// The string space: the one area that holds every text the program keeps
// and the block of every open file channel.
//
// Cost rule: a stored text of L bytes takes L + 2 bytes, rounded up to an
// even number; the empty text takes nothing. A channel's block takes its
// buffer and a fixed allowance for its fields and resolved path.
//
// Room that no text references any more is reclaimed before a request is
// refused, so a request fits exactly when the room of the live texts and
// blocks plus the request stay within the capacity. A text that does not fit
// raises 14 "Out of string space"; a block that does not fit raises 7
// "Out of memory". A refused request changes nothing.
#ifndef TROVELIN_TEXT_STRING_SPACE_H_
#define TROVELIN_TEXT_STRING_SPACE_H_

#include <cstddef>
#include <cstdint>

namespace trovelin {

// The data area of a full 64 KiB segment, and the string space it leaves
// above the program's fixed data and its 2 KiB stack.
inline constexpr std::uint32_t kFullDataAreaBytes = 65536;
inline constexpr std::uint32_t kFullStringSpaceBytes = 58090;

// Room a channel's block takes beyond its buffer: the channel's fields and
// its resolved path. It is fixed, so that what a run can hold does not
// depend on how deep the current directory lies.
inline constexpr std::uint32_t kChannelBlockOverheadBytes = 38;

class StringSpace {
 public:
  explicit StringSpace(std::uint32_t capacity = kFullStringSpaceBytes) : capacity_(capacity) {}
  StringSpace(const StringSpace&) = delete;
  StringSpace& operator=(const StringSpace&) = delete;

  // The string space left by a data area of `granted` bytes (at most 64 KiB
  // count): the full one, smaller by what DOS grants less.
  static std::uint32_t CapacityForDataArea(std::uint32_t granted);

  // Bytes a stored text of `length` bytes takes.
  static constexpr std::uint32_t TextCost(std::size_t length) {
    if (length == 0) return 0;
    const std::uint64_t bytes = static_cast<std::uint64_t>(length) + 2;
    return static_cast<std::uint32_t>((bytes + 1) & ~std::uint64_t{1});
  }

  // True when ChargeText(length) would fit now. Lengths past what the area
  // could ever hold are refused before the cost is computed, so no size
  // wraps around.
  bool HasRoomForText(std::size_t length) const {
    return length <= capacity_ && Fits(TextCost(length));
  }
  // Takes room for a text of `length` bytes. Raises 14 when it does not fit.
  // Inline: the copy passes charge every line they read.
  void ChargeText(std::size_t length) {
    if (!HasRoomForText(length)) RefuseText();
    used_ += TextCost(length);
  }
  // Gives back the room of a text that ChargeText took.
  void ReleaseText(std::size_t length) { used_ -= TextCost(length); }
  // Gives back `cost` bytes that charges of texts took, their TextCosts
  // added up.
  void ReleaseRoom(std::uint32_t cost) { used_ -= cost; }

  // Takes room for a channel block with a buffer of `buffer_bytes`. Raises 7
  // when it does not fit.
  void TakeBlock(std::uint32_t buffer_bytes);
  // True when TakeBlock(buffer_bytes) would fit now.
  bool HasRoomForBlock(std::uint32_t buffer_bytes) const {
    return Fits(std::uint64_t{buffer_bytes} + kChannelBlockOverheadBytes);
  }
  // Gives back the room of a block that TakeBlock took.
  void GiveBackBlock(std::uint32_t buffer_bytes);

  std::uint32_t capacity() const { return capacity_; }
  std::uint32_t used() const { return used_; }
  std::uint32_t free_bytes() const { return capacity_ - used_; }

 private:
  bool Fits(std::uint64_t bytes) const { return used_ + bytes <= capacity_; }
  [[noreturn]] static void RefuseText();

  std::uint32_t capacity_;
  std::uint32_t used_ = 0;
};

}  // namespace trovelin

#endif  // TROVELIN_TEXT_STRING_SPACE_H_
