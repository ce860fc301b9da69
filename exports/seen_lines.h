// SeenLines: the lines a contact list has been given, for the look for
// the same contact again.
//
// Each line is told by a 64-bit fingerprint. Up to kMostFingerprints lines
// are kept (a table of 2 MiB, half its slots taken at the most, taken from
// the start as pages of zeros that the system gives as they are first
// touched); beyond them a line is still compared with those kept, but not
// kept itself: the memory stays the same however long the export.
//
// A filter of 128 KiB, one bit for each value of a fingerprint's top 20
// bits, spares most lines a look at the table, which the caches do not
// hold. A line kept waits among a few others before it goes into the
// table, so that the table's slots for all of them are fetched together
// (their misses overlap); a line is compared with those waiting too.
#ifndef TROVELIN_EXPORTS_SEEN_LINES_H_
#define TROVELIN_EXPORTS_SEEN_LINES_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

namespace trovelin {

inline constexpr std::size_t kMostFingerprints = std::size_t{1} << 17;

class SeenLines {
 public:
  // Throws std::bad_alloc when the table cannot be had.
  SeenLines();

  // True when `line` was given before and kept; else keeps it (while
  // fewer than kMostFingerprints are kept).
  bool SeenBefore(std::string_view line);

  // The lines kept, and whether no more are.
  std::size_t kept() const { return kept_; }
  bool full() const { return kept_ == kMostFingerprints; }

 private:
  static constexpr std::size_t kSlots = kMostFingerprints * 2;
  static constexpr int kFilterBitsLog2 = 20;
  static constexpr std::size_t kWaiting = 16;

  bool InTable(std::uint64_t fingerprint) const;
  // Puts the lines waiting into the table.
  void PutWaiting();

  struct FreeMemory {
    void operator()(std::uint64_t* memory) const { std::free(memory); }
  };
  std::unique_ptr<std::uint64_t[], FreeMemory> table_;  // 0: a free slot
  std::vector<std::uint64_t> filter_;
  std::array<std::uint64_t, kWaiting> waiting_{};
  std::size_t waiting_count_ = 0;
  std::size_t kept_ = 0;
};

}  // namespace trovelin

#endif  // TROVELIN_EXPORTS_SEEN_LINES_H_
