#include "import/book_contacts.h"

#include "errors/diagnostic.h"
#include "import/book_entries.h"

namespace trovelin {
namespace {

constexpr std::string_view kListName = "address.csv";
// How many lines a note names before it only counts the rest.
constexpr std::size_t kLinesNamed = 10;
}  // namespace

std::string ContactKey(const ContactPair& contact) {
  std::string key(contact.first);
  key += '\0';
  key += contact.second;
  return key;
}

void BookContactsWatch::Seen(std::size_t number, std::string_view line) {
  if (line.starts_with(kNameLabel)) {
    key_.assign(line.substr(kNameLabel.size()));
    name_line_ = number + 1;
  } else if (line.starts_with(kEmailLabel) && name_line_ == number && number != 0) {
    contacts_.insert(ContactKey({key_, line.substr(kEmailLabel.size())}));
  }
}

ContactsAgainstBook CompareWithBook(const BookContacts& book, const std::vector<ContactPair>& parts,
                                    bool repeats) {
  ContactsAgainstBook result;
  result.left_out.assign(parts.size(), false);
  if (book.empty() && !repeats) return result;
  std::unordered_map<std::string, std::size_t> first_slot;
  std::string key;
  for (std::size_t j = 1; j < parts.size(); ++j) {
    if (parts[j].second.empty()) continue;
    key = ContactKey(parts[j]);
    if (book.contains(std::string_view(key))) {
      result.in_book.push_back(j);
      result.left_out[j] = true;
      continue;
    }
    if (!repeats) continue;
    const auto [seen, is_first] = first_slot.emplace(key, j);
    if (!is_first) {
      result.repeated.push_back(j);
      result.first_of.push_back(seen->second);
      result.left_out[j] = true;
    }
  }
  return result;
}

std::vector<ContactPair> SplitParts(const ImportTables& tables, std::size_t split_lines) {
  std::vector<ContactPair> parts;
  for (std::size_t j = 0; j < split_lines && j < kContactSlots; ++j) {
    parts.emplace_back(tables.ContactNames[j].bytes(), tables.ContactEmails[j].bytes());
  }
  return parts;
}

std::string LinesOfSlots(const std::vector<std::size_t>& slots, std::size_t named) {
  std::string text = slots.size() == 1 ? "line " : "lines ";
  for (std::size_t i = 0; i < slots.size() && i < named; ++i) {
    if (i != 0) text += ", ";
    text += std::to_string(slots[i] + 1);
  }
  if (slots.size() > named) text += " and " + std::to_string(slots.size() - named) + " more";
  return text;
}

void NoteAlreadyInTheBook(Dos& dos, const ContactsAgainstBook& compared, std::size_t imported) {
  if (compared.in_book.empty()) return;
  WriteDiagnostic(dos, std::string(kListName) + ": " + std::to_string(compared.in_book.size()) +
                           " of " + std::to_string(imported) +
                           (imported == 1 ? " contact" : " contacts") +
                           (compared.in_book.size() == 1 ? " was" : " were") +
                           " already in the book (imported before?): " +
                           LinesOfSlots(compared.in_book, kLinesNamed));
}

void NoteLeftOut(Dos& dos, const ContactsAgainstBook& compared) {
  const std::size_t known = compared.in_book.size();
  if (known != 0) {
    WriteDiagnostic(dos, std::string(kListName) + ": " + std::to_string(known) +
                             (known == 1 ? " contact" : " contacts") +
                             " already in the book left out (" +
                             LinesOfSlots(compared.in_book, compared.in_book.size()) + ")");
  }
  const std::size_t repeats = compared.repeated.size();
  if (repeats != 0) {
    std::string text = std::string(kListName) + ": " + std::to_string(repeats) +
                       (repeats == 1 ? " repeated contact" : " repeated contacts") + " left out (" +
                       LinesOfSlots(compared.repeated, repeats) + "; first on ";
    std::vector<std::size_t> firsts = compared.first_of;
    text += LinesOfSlots(firsts, firsts.size()) + ")";
    WriteDiagnostic(dos, text);
  }
}

}  // namespace trovelin
