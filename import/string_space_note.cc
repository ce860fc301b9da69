/*
 * Turns the costs recorded in the run's tables into a sentence telling the user how full the
 * string space is. The book's share comes from its recorded cost, while a contact's share is an
 * average over the contacts already split, so the number of further entries is an estimate. How
 * far the run got decides how much the note can say.
 */
#include "import/string_space_note.h"

#include "errors/diagnostic.h"
#include "linefile/file_channel.h"
#include "text/string_space.h"

namespace trovelin {
namespace {

// Two open files, with the fields and the path of each beside its buffer.
constexpr std::uint32_t kOpenFilesBytes = 2 * (kDefaultBufferBytes + 38);

}  // namespace

std::string StringSpaceNote(const ImportTables& tables, std::uint32_t capacity,
                            bool during_the_copy) {
  const std::string space = WithCommas(capacity);
  if (during_the_copy) {
    return "addrbook.nv alone takes more than the " + space +
           " bytes of string space a run has (a run holds its lines twice); start a new book "
           "beside it";
  }
  const std::uint64_t book = 2 * std::uint64_t{tables.BookLines.cost()};
  std::string note = "the book needs " + WithCommas(book) + " of the " + space +
                     " bytes of string space a run has (its lines twice: the copy and the "
                     "write-back)";
  // What each contact of this list takes: its line, its two parts, and the
  // five lines of its entry ("" and "Type:Entry", "Name:", "Email:",
  // "Alias:").
  std::uint64_t contacts = 0;
  std::uint64_t cost = 0;
  for (std::size_t j = 1; j < kContactSlots; ++j) {
    const std::size_t name = tables.ContactNames[j].size();
    const std::size_t email = tables.ContactEmails[j].size();
    // The first slot with both parts empty ends the count. Before the split that is slot 1, so the
    // note stops at the book's size and the division below never sees zero contacts.
    if (name == 0 && email == 0) break;
    ++contacts;
    cost += StringSpace::TextCost(name + 1 + email) + StringSpace::TextCost(name) +
            StringSpace::TextCost(email) + StringSpace::TextCost(10) +
            StringSpace::TextCost(5 + name) + StringSpace::TextCost(6 + email) +
            StringSpace::TextCost(6);
  }
  if (contacts == 0) return note;
  // Rounded up, so that the estimate leans low: 2 contacts costing 301 bytes give 151 each.
  const std::uint64_t each = (cost + contacts - 1) / contacts;
  const std::uint64_t taken = book + kOpenFilesBytes;
  // The test keeps the unsigned subtraction from wrapping when the book and the buffers already
  // fill the space.
  std::uint64_t fit = taken < capacity ? (capacity - taken) / each : 0;
  if (fit > kContactSlots - 1) fit = kContactSlots - 1;
  const std::string size = " of this list's size (" + std::to_string(each) + " bytes each)";
  if (fit == 0) return note + "; no entry" + size + " fits beside it: start a new book";
  note += "; about " + std::to_string(fit) + (fit == 1 ? " more entry" : " more entries") + size +
          " fit in this book, then it is full: start a new book for the rest";
  return note;
}

}  // namespace trovelin
