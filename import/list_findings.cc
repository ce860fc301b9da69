#include "import/list_findings.h"

#include <algorithm>
#include <utility>

#include "import/contact_conversion.h"

namespace trovelin {
namespace {

std::string At(std::size_t slot) { return "address.csv:" + std::to_string(slot + 1) + ": "; }

// (slot, text) of each finding, in any order.
using Said = std::vector<SlotNote>;

// What each kept line says for itself; fills `parts` (by slot, empty for a
// line without a comma) and counts the contacts without an e-mail part.
void FindInLines(const ContactLineTable& lines, std::vector<ContactPair>& parts, Said& said,
                 std::size_t& without_email) {
  for (std::size_t j = 0; j < lines.WholeLines(); ++j) {
    const ByteView line = lines.Line(j);
    const std::size_t comma = line.find(',');
    if (comma == ByteView::npos) {
      said.emplace_back(j, At(j) + "no comma in the line");
      continue;
    }
    parts[j] = {line.substr(0, comma), line.substr(comma + 1)};
    const auto& [name, email] = parts[j];
    if (j == 0) {
      if (email.find('@') != std::string_view::npos) {
        said.emplace_back(j, At(j) + kHeaderHoldsAtNote);
      }
      continue;
    }
    if (email.empty()) {
      said.emplace_back(j, At(j) + "no e-mail part; the contact would be skipped");
      ++without_email;
    }
  }
}

// The contacts in the book and the repeats of the list.
void FindAgainstBook(const ContactsAgainstBook& compared, bool new_only, Said& said) {
  for (const std::size_t j : compared.in_book) {
    said.emplace_back(j, At(j) + "already in the book" +
                             (new_only ? "; left out" : " (it would be imported again)"));
  }
  for (std::size_t i = 0; i < compared.repeated.size(); ++i) {
    const std::size_t j = compared.repeated[i];
    said.emplace_back(j, At(j) + "the same contact as line " +
                             std::to_string(compared.first_of[i] + 1) +
                             (new_only ? "; left out" : " (it would be imported twice)"));
  }
}

// The first empty line, when a line after it holds something.
void FindFirstEmpty(const ContactLineTable& lines, Said& said) {
  const std::size_t first_empty = lines.LinesBeforeFirstEmpty();
  if (first_empty >= lines.size() || !lines.SomethingAfterFirstEmpty()) return;
  const std::size_t after = lines.size() - first_empty - 1;
  said.emplace_back(first_empty, At(first_empty) + "an empty line: the " + std::to_string(after) +
                                     (after == 1 ? " line" : " lines") +
                                     " after it would not be read");
}

}  // namespace

ListFindings FindInList(const ImportTables& tables, const ImportSummary& summary, bool new_only) {
  ListFindings found;
  const ContactLineTable& lines = tables.ContactLines;
  // The files' own notes first, then by line.
  Said said;
  for (const std::string& note : summary.file_notes) said.emplace_back(0, note);
  if (IsUtf16List(tables)) {
    for (auto& [slot, text] : said) found.lines.push_back(std::move(text));
    return found;
  }
  std::vector<ContactPair> parts(lines.WholeLines());
  FindInLines(lines, parts, said, found.without_email);
  for (SlotNote& note : WholeExportNotes(parts)) said.push_back(std::move(note));
  if (!summary.line_feed_ends) {
    if (const auto slot = MixedLineEndsSlot(tables, lines.WholeLines())) {
      said.emplace_back(*slot, At(*slot) + kMixedLineEndsNote);
    }
  }
  found.compared = CompareWithBook(summary.book, parts, /*repeats=*/true);
  FindAgainstBook(found.compared, new_only, said);
  FindFirstEmpty(lines, said);
  std::stable_sort(said.begin(), said.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [slot, text] : said) found.lines.push_back(std::move(text));
  return found;
}

}  // namespace trovelin
