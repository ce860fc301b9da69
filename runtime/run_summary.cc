/*
 * Compares the split contacts with the book once more to count those already there, then words the
 * counts as one line.
 */
#include "runtime/run_summary.h"

#include <cstdint>

#include "import/book_contacts.h"

namespace trovelin {

std::string RunSummaryLine(const ImportSummary& summary, const ImportTables& tables,
                           const StringSpace& space, bool new_only) {
  const std::size_t known =
      CompareWithBook(summary.book, SplitParts(tables, summary.split_lines), new_only)
          .in_book.size();
  // Multiplied in 64 bits, since 32 could wrap; 5 of 7 bytes give 500 / 7 = 71, and no capacity
  // gives 0.
  const std::uint64_t percent =
      space.capacity() == 0 ? 0 : std::uint64_t{space.used()} * 100 / space.capacity();
  // The new contacts are not yet in book_entries: 300 and 12 give 312 entries.
  return std::to_string(summary.entries) + (summary.entries == 1 ? " contact" : " contacts") +
         " imported into addrbook.nv, " + std::to_string(known) + " already there; " +
         std::to_string(summary.book_entries + summary.entries) +
         (summary.book_entries + summary.entries == 1 ? " entry, " : " entries, ") +
         std::to_string(percent) + " % of the string space";
}

}  // namespace trovelin
