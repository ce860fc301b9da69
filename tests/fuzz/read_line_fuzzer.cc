// Fuzzes ReadLine and AtEndOfFile against the line rules written out on
// their own (tests/support/line_rules_model.h); any disagreement aborts.
//
// Input: byte 0 picks the string space (bits 0-1: the full one for 0 and 1,
// 200,000 bytes for 2, so that lines reach error 5, and 1,500 bytes for 3,
// so that short lines reach error 14) and the number N of read sizes (bits
// 2-4). The next 2N bytes give the read sizes, two bytes each, low byte
// first, taken modulo 512 plus 1; no sizes: every read is a full 512. The
// rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/line_rules_model.h"
#include "tests/support/split_read_dos.h"
#include "text/string_space.h"

namespace {

constexpr std::uint32_t kLargeSpace = 200000;
constexpr std::uint32_t kSmallSpace = 1500;
constexpr std::uint8_t kSpaceBits = 0x03;
constexpr unsigned kCountShift = 2;
constexpr std::uint8_t kCountBits = 0x07;

std::uint32_t SpaceFor(std::uint8_t choice) {
  switch (choice & kSpaceBits) {
    case 2: return kLargeSpace;
    case 3: return kSmallSpace;
    default: return trovelin::kFullStringSpaceBytes;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto header = static_cast<std::uint8_t>(input[0]);
  input.remove_prefix(1);

  const std::uint32_t capacity = SpaceFor(header);
  std::vector<std::uint16_t> read_sizes;
  for (unsigned n = (header >> kCountShift) & kCountBits; n > 0 && input.size() >= 2; --n) {
    const auto low = static_cast<std::uint8_t>(input[0]);
    const auto high = static_cast<std::uint8_t>(input[1]);
    const unsigned value = low | (unsigned{high} << 8);
    read_sizes.push_back(static_cast<std::uint16_t>(value % trovelin::kLargestReadSize + 1));
    input.remove_prefix(2);
  }

  // Odd-sized inputs are read as the book and the contact list are (LF line ends when the
  // data hold no CR).
  const bool as_run_file = input.size() % 2 == 1;
  const std::string fault =
      trovelin::CheckReaderAgainstModel(input, read_sizes, capacity, as_run_file);
  if (!fault.empty()) {
    std::fprintf(stderr, "line reader disagrees with the line rules: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
