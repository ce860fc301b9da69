#include "import/list_findings.h"

#include <algorithm>
#include <utility>

#include "import/contact_conversion.h"

namespace trovelin {
namespace {

std::string At(std::size_t slot) { return "address.csv:" + std::to_string(slot + 1) + ": "; }

// A name part that opens a quote and does not close it was cut at a comma
// that its quotes hold.
bool IsCutQuotedName(std::string_view name) {
  return !name.empty() && name.front() == '"' && std::count(name.begin(), name.end(), '"') % 2 == 1;
}

}  // namespace

ListFindings FindInList(const ImportTables& tables, const ImportSummary& summary,
                        const BookContacts& book, bool new_only) {
  ListFindings found;
  const ContactLineTable& lines = tables.ContactLines;
  if (IsUtf16List(tables)) return found;
  // (slot, text): the file's own notes first, then by line.
  std::vector<std::pair<std::size_t, std::string>> said;
  if (summary.line_feed_ends && lines.size() != 0) said.emplace_back(0, kLineFeedEndsNote);
  std::vector<ContactPair> parts(lines.WholeLines());
  for (std::size_t j = 0; j < lines.WholeLines(); ++j) {
    const ByteView line = lines.Line(j);
    const std::size_t comma = line.find(',');
    if (comma == ByteView::npos) {
      said.emplace_back(j, At(j) + "no comma in the line");
      continue;
    }
    parts[j] = {std::string(line.substr(0, comma)), std::string(line.substr(comma + 1))};
    const auto& [name, email] = parts[j];
    if (j == 0) {
      if (email.find('@') != std::string::npos) said.emplace_back(j, At(j) + kHeaderHoldsAtNote);
      continue;
    }
    if (email.empty()) {
      said.emplace_back(j, At(j) + "no e-mail part; the contact would be skipped");
      ++found.without_email;
    }
    if (IsCutQuotedName(name)) {
      said.emplace_back(
          j,
          At(j) + "the quoted name is cut at the comma inside its quotes (name part " + name + ")");
    }
  }
  if (!summary.line_feed_ends) {
    if (const auto slot = MixedLineEndsSlot(tables, lines.WholeLines())) {
      said.emplace_back(*slot, At(*slot) + kMixedLineEndsNote);
    }
  }
  found.compared = CompareWithBook(book, parts);
  for (const std::size_t j : found.compared.in_book) {
    said.emplace_back(j, At(j) + "already in the book" +
                             (new_only ? "; left out" : " (it would be imported again)"));
  }
  for (std::size_t i = 0; i < found.compared.repeated.size(); ++i) {
    const std::size_t j = found.compared.repeated[i];
    said.emplace_back(j, At(j) + "the same contact as line " +
                             std::to_string(found.compared.first_of[i] + 1) +
                             (new_only ? "; left out" : " (it would be imported twice)"));
  }
  const std::size_t first_empty = lines.LinesBeforeFirstEmpty();
  if (first_empty < lines.size() && lines.SomethingAfterFirstEmpty()) {
    const std::size_t after = lines.size() - first_empty - 1;
    said.emplace_back(first_empty, At(first_empty) + "an empty line: the " + std::to_string(after) +
                                       (after == 1 ? " line" : " lines") +
                                       " after it would not be read");
  }
  std::stable_sort(said.begin(), said.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [slot, text] : said) found.lines.push_back(std::move(text));
  return found;
}

}  // namespace trovelin
