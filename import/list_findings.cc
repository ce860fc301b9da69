#include "import/list_findings.h"

#include <algorithm>
#include <utility>

#include "import/contact_conversion.h"

namespace trovelin {
namespace {

std::string At(std::size_t slot) { return "address.csv:" + std::to_string(slot + 1) + ": "; }

// Each finding with the slot of its line, in any order.
struct Finding {
  std::size_t slot;
  std::string text;
  FindingWeight weight = FindingWeight::kNote;
};
using Said = std::vector<Finding>;

// A name part of blanks alone is no name either.
bool IsEmptyName(std::string_view name) {
  return name.find_first_not_of(" \t") == std::string_view::npos;
}

// What each contact that would be appended says of its entry.
void FindInEntries(const std::vector<ContactPair>& parts, Said& said) {
  for (std::size_t j = 1; j < parts.size(); ++j) {
    const auto& [name, email] = parts[j];
    if (email.empty()) continue;  // no comma, or skipped
    if (email.find('@') == std::string_view::npos) {
      said.push_back({j, At(j) + "no \"@\" in the e-mail part; the entry would have no address",
                      FindingWeight::kWrongEntries});
    }
    if (IsEmptyName(name)) {
      said.push_back(
          {j, At(j) + "an empty name; the entry would have no name", FindingWeight::kWrongEntries});
    }
  }
}

// What each kept line says for itself; fills `parts` (by slot, empty for a
// line without a comma) and counts the contacts without an e-mail part.
void FindInLines(const ContactLineTable& lines, std::vector<ContactPair>& parts, Said& said,
                 std::size_t& without_email) {
  for (std::size_t j = 0; j < lines.WholeLines(); ++j) {
    const ByteView line = lines.Line(j);
    const std::size_t comma = line.find(',');
    if (comma == ByteView::npos) {
      said.push_back({j, At(j) + "no comma in the line"});
      continue;
    }
    parts[j] = {line.substr(0, comma), line.substr(comma + 1)};
    const auto& [name, email] = parts[j];
    if (j == 0) {
      if (email.find('@') != std::string_view::npos) {
        said.push_back({j, At(j) + kHeaderHoldsAtNote});
      }
      continue;
    }
    if (email.empty()) {
      said.push_back({j, At(j) + "no e-mail part; the contact would be skipped"});
      ++without_email;
    }
  }
}

// The contacts in the book and the repeats of the list.
void FindAgainstBook(const ContactsAgainstBook& compared, bool new_only, Said& said) {
  for (std::size_t i = 0; i < compared.in_book.size(); ++i) {
    const std::size_t j = compared.in_book[i];
    const std::string& spelled = compared.spelled[i];
    said.push_back({j, At(j) + "already in the book" + (spelled.empty() ? "" : " " + spelled) +
                           (new_only ? "; left out" : " (it would be imported again)")});
  }
  for (std::size_t i = 0; i < compared.repeated.size(); ++i) {
    const std::size_t j = compared.repeated[i];
    said.push_back({j, At(j) + "the same contact as line " +
                           std::to_string(compared.first_of[i] + 1) +
                           (new_only ? "; left out" : " (it would be imported twice)")});
  }
}

// The first empty line, when a line after it holds something.
void FindFirstEmpty(const ContactLineTable& lines, Said& said) {
  const std::size_t first_empty = lines.LinesBeforeFirstEmpty();
  if (first_empty >= lines.size() || !lines.SomethingAfterFirstEmpty()) return;
  const std::size_t after = lines.size() - first_empty - 1;
  said.push_back({first_empty, At(first_empty) + "an empty line: the " + std::to_string(after) +
                                   (after == 1 ? " line" : " lines") +
                                   " after it would not be read"});
}

}  // namespace

ListFindings FindInList(const ImportTables& tables, const ImportSummary& summary, bool new_only) {
  ListFindings found;
  const ContactLineTable& lines = tables.ContactLines;
  // The files' own notes first, then by line.
  Said said;
  for (std::size_t i = 0; i < summary.file_notes.size(); ++i) {
    const bool wrong = std::find(summary.wrong_file_notes.begin(), summary.wrong_file_notes.end(),
                                 i) != summary.wrong_file_notes.end();
    said.push_back(
        {0, summary.file_notes[i], wrong ? FindingWeight::kWrongEntries : FindingWeight::kNote});
  }
  const auto keep = [&found](Said& findings) {
    for (Finding& finding : findings) {
      found.lines.push_back(std::move(finding.text));
      if (finding.weight == FindingWeight::kWrongEntries) ++found.wrong_entries;
    }
  };
  if (IsUtf16List(tables)) {
    keep(said);
    return found;
  }
  std::vector<ContactPair> parts(lines.WholeLines());
  FindInLines(lines, parts, said, found.without_email);
  for (auto& [slot, text] : WholeExportNotes(parts)) {
    said.push_back({slot, std::move(text), FindingWeight::kWrongEntries});
  }
  FindInEntries(parts, said);
  if (!summary.line_feed_ends) {
    if (const auto slot = MixedLineEndsSlot(tables, lines.WholeLines())) {
      said.push_back({*slot, At(*slot) + kMixedLineEndsNote, FindingWeight::kWrongEntries});
    }
  }
  found.compared = CompareWithBook(summary.book, parts, /*repeats=*/true);
  FindAgainstBook(found.compared, new_only, said);
  FindFirstEmpty(lines, said);
  std::stable_sort(said.begin(), said.end(),
                   [](const Finding& a, const Finding& b) { return a.slot < b.slot; });
  keep(said);
  return found;
}

}  // namespace trovelin
