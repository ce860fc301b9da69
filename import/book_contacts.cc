/*
 * Finds which contacts of an imported list an address book already holds, or the list itself
 * repeats, and words the notes that tell the user so. BookContactsWatch gathers the book's
 * contacts from its lines under the keys that ContactKey makes, and SplitParts gives the list's
 * contacts by slot. CompareWithBook then looks up the list's keys, so the watch must have seen the
 * book's lines before its contacts are taken and compared. The notes are built from the result
 * alone, whose vectors pair up by index: in_book with spelled, repeated with first_of.
 */
#include "import/book_contacts.h"

#include <algorithm>
#include <string>
#include <vector>

#include "errors/diagnostic.h"
#include "import/book_entries.h"

namespace trovelin {
namespace {

constexpr std::string_view kListName = "address.csv";
// How many lines a note names before it only counts the rest.
constexpr std::size_t kLinesNamed = 10;

char Folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// How the book spells a contact of the list that it holds otherwise.
std::string Spelled(const ContactPair& contact, std::string_view book) {
  // The stored value is name, 0x00, address, as Seen builds it, so the first 0x00 separates the
  // two. An empty result means the bytes are the same, and OtherSpellings passes over it.
  const std::size_t cut = book.find('\0');
  const std::string_view name = book.substr(0, cut);
  const std::string_view email = book.substr(cut + 1);
  if (name == contact.first && email == contact.second) return {};
  // The line is quoted as every line on standard error is (DiagnosticLine).
  return "as \"" + std::string(name) + "\" <" + std::string(email) + ">";
}

}  // namespace

std::string ContactKey(const ContactPair& contact) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : contact.first) {
    if (IsBlank(c) || c == ',') {
      // Only words with bytes in them are kept: in "Doe, John" the comma ends "doe", and the blank
      // after it finds nothing to add. The clear makes the moved-from string usable again.
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += Folded(c);
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  std::sort(words.begin(), words.end());
  std::string key;
  for (const std::string& each : words) {
    if (!key.empty()) key += ' ';
    key += each;
  }
  key += '\0';
  std::string_view email = contact.second;
  while (!email.empty() && IsBlank(email.front())) email.remove_prefix(1);
  while (!email.empty() && IsBlank(email.back())) email.remove_suffix(1);
  for (const char c : email) key += Folded(c);
  return key;
}

void BookContactsWatch::Seen(std::size_t number, std::string_view line) {
  if (line.starts_with(kNameLabel)) {
    key_.assign(line.substr(kNameLabel.size()));
    name_line_ = number + 1;
  } else if (line.starts_with(kEmailLabel) && name_line_ == number && number != 0) {
    const std::string_view email = line.substr(kEmailLabel.size());
    ++entries_;
    // try_emplace keeps the first spelling of a key, while entries_ has already counted the
    // duplicate.
    contacts_.try_emplace(ContactKey({key_, email}), key_ + '\0' + std::string(email));
  }
}

ContactsAgainstBook CompareWithBook(const BookContacts& book, const std::vector<ContactPair>& parts,
                                    bool repeats) {
  ContactsAgainstBook result;
  // Sized before the early return, so that callers can index left_out by slot even when nothing is
  // compared.
  result.left_out.assign(parts.size(), false);
  if (book.empty() && !repeats) return result;
  std::unordered_map<std::string, std::size_t> first_slot;
  std::string key;
  for (std::size_t j = 1; j < parts.size(); ++j) {
    if (parts[j].second.empty()) continue;
    key = ContactKey(parts[j]);
    if (const auto known = book.find(std::string_view(key)); known != book.end()) {
      result.in_book.push_back(j);
      result.spelled.push_back(Spelled(parts[j], known->second));
      result.left_out[j] = true;
      // A contact in the book never reaches the check for repeats: if the list holds it twice,
      // both slots go to in_book and none to repeated.
      continue;
    }
    if (!repeats) continue;
    // emplace leaves an existing slot alone, so for equal contacts in slots 1, 3 and 5 both later
    // ones point to slot 1.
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
  // Slot j lands at index j, header included, which CompareWithBook relies on when it starts at 1.
  for (std::size_t j = 0; j < split_lines && j < kContactSlots; ++j) {
    parts.emplace_back(tables.ContactNames[j].bytes(), tables.ContactEmails[j].bytes());
  }
  return parts;
}

namespace {

// "; line 3 as \"Doe, John\" <JOHN@X.ORG>, line 5 as ..." for the first
// `named` contacts that the book spells otherwise.
std::string OtherSpellings(const ContactsAgainstBook& compared, std::size_t named) {
  std::string text;
  std::size_t said = 0;
  // The limit counts the spellings written, not the slots looked at, so contacts with the book's
  // exact bytes use up none of it.
  for (std::size_t i = 0; i < compared.in_book.size() && said < named; ++i) {
    if (compared.spelled[i].empty()) continue;
    text += (said++ == 0 ? "; line " : ", line ") + std::to_string(compared.in_book[i] + 1) + " " +
            compared.spelled[i];
  }
  return text;
}

}  // namespace

std::string LinesOfSlots(const std::vector<std::size_t>& slots, std::size_t named) {
  std::string text = slots.size() == 1 ? "line " : "lines ";
  for (std::size_t i = 0; i < slots.size() && i < named; ++i) {
    if (i != 0) text += ", ";
    text += std::to_string(slots[i] + 1);
  }
  // With 37 slots and a limit of 10, ten line numbers are followed by " and 27 more".
  if (slots.size() > named) text += " and " + std::to_string(slots.size() - named) + " more";
  return text;
}

void NoteAlreadyInTheBook(Dos& dos, const ContactsAgainstBook& compared, std::size_t imported) {
  if (compared.in_book.empty()) return;
  WriteDiagnostic(
      dos, std::string(kListName) + ": " + std::to_string(compared.in_book.size()) + " of " +
               std::to_string(imported) + (imported == 1 ? " contact" : " contacts") +
               (compared.in_book.size() == 1 ? " was" : " were") +
               " already in the book (imported before?): " +
               LinesOfSlots(compared.in_book, kLinesNamed) + OtherSpellings(compared, kLinesNamed));
}

void NoteLeftOut(Dos& dos, const ContactsAgainstBook& compared) {
  // Here the limit passed is the full count, so each line left out is named; only the spellings
  // stop at kLinesNamed.
  const std::size_t known = compared.in_book.size();
  if (known != 0) {
    WriteDiagnostic(dos, std::string(kListName) + ": " + std::to_string(known) +
                             (known == 1 ? " contact" : " contacts") +
                             " already in the book left out (" +
                             LinesOfSlots(compared.in_book, compared.in_book.size()) + ")" +
                             OtherSpellings(compared, kLinesNamed));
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
