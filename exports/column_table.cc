#include "exports/column_table.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <tuple>

#include "exports/address_value.h"

namespace trovelin {
namespace {

// A word of the table.
struct KnownWord {
  ColumnRole role;
  std::string_view header;  // as an export writes it
  int base = 0;             // added to the rank: 1 for a secondary address
};

// The bare word for "name" in a language: the display name alone, the
// family name beside a given-name column.
constexpr std::string_view kBareNames[] = {"Name", "Nom", "Naam", "Namn", "Navn", "Nimi", "Nazwa"};

using R = ColumnRole;

// Every header the step knows, written as the exports of mail clients,
// web mail services, phones, CRMs and spreadsheets write them. Never a
// label, the type of a phone, or a postal address.
constexpr KnownWord kKnownWords[] = {
    // English
    {R::kDisplay, "Display Name"},
    {R::kDisplay, "Full Name"},
    {R::kDisplay, "Contact Name"},
    {R::kDisplay, "Formatted Name"},
    {R::kGiven, "First Name"},
    {R::kGiven, "Given Name"},
    {R::kGiven, "First"},
    {R::kGiven, "Forename"},
    {R::kMiddle, "Middle Name"},
    {R::kMiddle, "Additional Name"},
    {R::kMiddle, "Middle"},
    {R::kFamily, "Last Name"},
    {R::kFamily, "Family Name"},
    {R::kFamily, "Surname"},
    {R::kFamily, "Last"},
    {R::kNickname, "Nickname"},
    {R::kNickname, "Nick Name"},
    {R::kOrganisation, "Company"},
    {R::kOrganisation, "Company Name"},
    {R::kOrganisation, "Organization"},
    {R::kOrganisation, "Organisation"},
    {R::kOrganisation, "Organization Name"},
    {R::kEmail, "E-mail Address"},
    {R::kEmail, "E-mail"},
    {R::kEmail, "E-mail - Value"},
    {R::kEmail, "Mail"},
    {R::kEmail, "Primary Email"},
    {R::kEmail, "Email Addresses"},
    {R::kEmail, "Secondary Email", 1},
    {R::kEmail, "Alternate Email", 1},
    {R::kEmail, "Other Email", 1},
    {R::kEmail, "Work Email", 1},
    {R::kEmail, "Home Email", 1},
    {R::kEmail, "Additional Email", 1},
    {R::kEmailType, "E-mail Type"},
    {R::kEmailDisplay, "E-mail Display Name"},
    // German
    {R::kDisplay, "Anzeigename"},
    {R::kDisplay, "Vollständiger Name"},
    {R::kGiven, "Vorname"},
    {R::kMiddle, "Weitere Vornamen"},
    {R::kMiddle, "Zweiter Vorname"},
    {R::kFamily, "Nachname"},
    {R::kFamily, "Familienname"},
    {R::kNickname, "Spitzname"},
    {R::kNickname, "Rufname"},
    {R::kOrganisation, "Firma"},
    {R::kOrganisation, "Firmenname"},
    {R::kOrganisation, "Unternehmen"},
    {R::kEmail, "E-Mail-Adresse"},
    {R::kEmail, "Primäre E-Mail-Adresse"},
    {R::kEmail, "Mail-Adresse"},
    {R::kEmail, "Sekundäre E-Mail-Adresse", 1},
    {R::kEmail, "Weitere E-Mail-Adresse", 1},
    {R::kEmailType, "E-Mail-Typ"},
    {R::kEmailDisplay, "E-Mail: Angezeigter Name"},
    {R::kEmailDisplay, "E-Mail-Anzeigename"},
    // French
    {R::kDisplay, "Nom complet"},
    {R::kDisplay, "Nom affiché"},
    {R::kDisplay, "Nom à afficher"},
    {R::kGiven, "Prénom"},
    {R::kMiddle, "Deuxième prénom"},
    {R::kMiddle, "Autre prénom"},
    {R::kFamily, "Nom de famille"},
    {R::kNickname, "Surnom"},
    {R::kOrganisation, "Société"},
    {R::kOrganisation, "Entreprise"},
    {R::kEmail, "Adresse de messagerie"},
    {R::kEmail, "Adresse e-mail"},
    {R::kEmail, "Adresse électronique"},
    {R::kEmail, "Adresse électronique principale"},
    {R::kEmail, "Adresse mail"},
    {R::kEmail, "Courriel"},
    {R::kEmail, "Adresse courriel"},
    {R::kEmail, "Adresse électronique secondaire", 1},
    {R::kEmail, "Autre adresse e-mail", 1},
    {R::kEmailType, "Type de messagerie"},
    {R::kEmailDisplay, "Nom complet de l'adresse de messagerie"},
    {R::kEmailDisplay, "Nom d'affichage de l'adresse de messagerie"},
    // Spanish
    {R::kDisplay, "Nombre completo"},
    {R::kDisplay, "Nombre para mostrar"},
    {R::kDisplay, "Nombre mostrado"},
    {R::kGiven, "Nombre"},
    {R::kGiven, "Nombre de pila"},
    {R::kMiddle, "Segundo nombre"},
    {R::kFamily, "Apellidos"},
    {R::kFamily, "Apellido"},
    {R::kNickname, "Apodo"},
    {R::kNickname, "Sobrenombre"},
    {R::kOrganisation, "Compañía"},
    {R::kOrganisation, "Empresa"},
    {R::kOrganisation, "Organización"},
    {R::kEmail, "Dirección de correo electrónico"},
    {R::kEmail, "Correo electrónico"},
    {R::kEmail, "Correo electrónico principal"},
    {R::kEmail, "Dirección de correo"},
    {R::kEmail, "Correo"},
    {R::kEmail, "Correo electrónico secundario", 1},
    {R::kEmail, "Correo electrónico alternativo", 1},
    {R::kEmailType, "Tipo de correo electrónico"},
    {R::kEmailDisplay, "Mostrar nombre de correo electrónico"},
    {R::kEmailDisplay, "Nombre para mostrar del correo electrónico"},
    // Italian
    {R::kDisplay, "Nome completo"},
    {R::kDisplay, "Nome visualizzato"},
    {R::kGiven, "Nome"},
    {R::kMiddle, "Secondo nome"},
    {R::kMiddle, "Altro nome"},
    {R::kFamily, "Cognome"},
    {R::kNickname, "Soprannome"},
    {R::kOrganisation, "Società"},
    {R::kOrganisation, "Azienda"},
    {R::kOrganisation, "Organizzazione"},
    {R::kEmail, "Indirizzo posta elettronica"},
    {R::kEmail, "Indirizzo di posta elettronica"},
    {R::kEmail, "Indirizzo e-mail"},
    {R::kEmail, "Posta elettronica"},
    {R::kEmail, "Email principale"},
    {R::kEmail, "Email secondaria", 1},
    {R::kEmail, "Indirizzo e-mail secondario", 1},
    {R::kEmailType, "Tipo posta elettronica"},
    {R::kEmailType, "Tipo di posta elettronica"},
    {R::kEmailDisplay, "Nome visualizzato posta elettronica"},
    // Dutch
    {R::kDisplay, "Weergavenaam"},
    {R::kDisplay, "Volledige naam"},
    {R::kGiven, "Voornaam"},
    {R::kMiddle, "Middelste naam"},
    {R::kMiddle, "Tussenvoegsel"},
    {R::kFamily, "Achternaam"},
    {R::kNickname, "Bijnaam"},
    {R::kOrganisation, "Bedrijf"},
    {R::kOrganisation, "Bedrijfsnaam"},
    {R::kOrganisation, "Organisatie"},
    {R::kEmail, "E-mailadres"},
    {R::kEmail, "Eerste e-mailadres"},
    {R::kEmail, "Primair e-mailadres"},
    {R::kEmail, "Tweede e-mailadres", 1},
    {R::kEmail, "Secundair e-mailadres", 1},
    {R::kEmailType, "E-mailtype"},
    {R::kEmailDisplay, "Weergavenaam voor e-mail"},
    // Portuguese
    {R::kDisplay, "Nome de exibição"},
    {R::kDisplay, "Nome a apresentar"},
    {R::kGiven, "Primeiro nome"},
    {R::kGiven, "Nome próprio"},
    {R::kMiddle, "Nome do meio"},
    {R::kMiddle, "Segundo nome"},
    {R::kFamily, "Sobrenome"},
    {R::kFamily, "Apelido"},
    {R::kFamily, "Último nome"},
    {R::kNickname, "Alcunha"},
    {R::kOrganisation, "Organização"},
    {R::kEmail, "Endereço de e-mail"},
    {R::kEmail, "Endereço de correio eletrónico"},
    {R::kEmail, "Endereço de correio electrónico"},
    {R::kEmail, "Correio eletrónico"},
    {R::kEmail, "E-mail principal"},
    {R::kEmail, "E-mail secundário", 1},
    {R::kEmailType, "Tipo de e-mail"},
    {R::kEmailType, "Tipo de correio eletrónico"},
    {R::kEmailDisplay, "Nome de exibição do e-mail"},
    {R::kEmailDisplay, "Nome a apresentar do correio eletrónico"},
    // Swedish
    {R::kDisplay, "Visningsnamn"},
    {R::kDisplay, "Fullständigt namn"},
    {R::kGiven, "Förnamn"},
    {R::kMiddle, "Mellannamn"},
    {R::kFamily, "Efternamn"},
    {R::kNickname, "Smeknamn"},
    {R::kOrganisation, "Företag"},
    {R::kEmail, "E-postadress"},
    {R::kEmail, "E-post"},
    {R::kEmail, "Primär e-postadress"},
    {R::kEmail, "Sekundär e-postadress", 1},
    {R::kEmail, "Alternativ e-postadress", 1},
    {R::kEmailType, "E-posttyp"},
    {R::kEmailDisplay, "E-post visningsnamn"},
    // Danish
    {R::kDisplay, "Vist navn"},
    {R::kDisplay, "Fulde navn"},
    {R::kDisplay, "Fuldt navn"},
    {R::kGiven, "Fornavn"},
    {R::kMiddle, "Mellemnavn"},
    {R::kFamily, "Efternavn"},
    {R::kNickname, "Kaldenavn"},
    {R::kEmail, "E-mail-adresse"},
    {R::kEmail, "Mailadresse"},
    {R::kEmail, "Primær e-mail"},
    {R::kEmail, "Sekundær e-mail", 1},
    {R::kEmailDisplay, "Vist navn for e-mail"},
    // Norwegian
    {R::kDisplay, "Visningsnavn"},
    {R::kDisplay, "Fullt navn"},
    {R::kMiddle, "Mellomnavn"},
    {R::kFamily, "Etternavn"},
    {R::kNickname, "Kallenavn"},
    {R::kOrganisation, "Organisasjon"},
    {R::kEmail, "E-postadresse"},
    {R::kEmail, "Primær e-postadresse"},
    {R::kEmail, "Sekundær e-postadresse", 1},
    {R::kEmailType, "E-posttype"},
    {R::kEmailDisplay, "Visningsnavn for e-post"},
    // Finnish
    {R::kDisplay, "Näyttönimi"},
    {R::kDisplay, "Koko nimi"},
    {R::kGiven, "Etunimi"},
    {R::kMiddle, "Toinen nimi"},
    {R::kMiddle, "Muut etunimet"},
    {R::kFamily, "Sukunimi"},
    {R::kNickname, "Lempinimi"},
    {R::kNickname, "Kutsumanimi"},
    {R::kOrganisation, "Yritys"},
    {R::kOrganisation, "Organisaatio"},
    {R::kEmail, "Sähköpostiosoite"},
    {R::kEmail, "Sähköposti"},
    {R::kEmail, "Ensisijainen sähköposti"},
    {R::kEmail, "Ensisijainen sähköpostiosoite"},
    {R::kEmail, "Toissijainen sähköposti", 1},
    {R::kEmail, "Toissijainen sähköpostiosoite", 1},
    {R::kEmailType, "Sähköpostin tyyppi"},
    {R::kEmailDisplay, "Sähköpostin näyttönimi"},
    // Polish
    {R::kDisplay, "Nazwa wyświetlana"},
    {R::kDisplay, "Wyświetlana nazwa"},
    {R::kDisplay, "Imię i nazwisko"},
    {R::kDisplay, "Pełna nazwa"},
    {R::kGiven, "Imię"},
    {R::kMiddle, "Drugie imię"},
    {R::kFamily, "Nazwisko"},
    {R::kNickname, "Pseudonim"},
    {R::kNickname, "Przydomek"},
    {R::kOrganisation, "Organizacja"},
    {R::kEmail, "Adres e-mail"},
    {R::kEmail, "Adres poczty e-mail"},
    {R::kEmail, "Podstawowy adres e-mail"},
    {R::kEmail, "Dodatkowy adres e-mail", 1},
    {R::kEmailType, "Typ poczty e-mail"},
    {R::kEmailDisplay, "Nazwa wyświetlana e-mail"},
    // Czech
    {R::kDisplay, "Zobrazované jméno"},
    {R::kDisplay, "Celé jméno"},
    {R::kDisplay, "Jméno a příjmení"},
    {R::kGiven, "Jméno"},
    {R::kGiven, "Křestní jméno"},
    {R::kMiddle, "Druhé jméno"},
    {R::kMiddle, "Prostřední jméno"},
    {R::kFamily, "Příjmení"},
    {R::kNickname, "Přezdívka"},
    {R::kOrganisation, "Společnost"},
    {R::kOrganisation, "Organizace"},
    {R::kEmail, "E-mailová adresa"},
    {R::kEmail, "Primární e-mail"},
    {R::kEmail, "Sekundární e-mail", 1},
    {R::kEmailType, "Typ e-mailu"},
    {R::kEmailDisplay, "Zobrazované jméno e-mailu"},
};

constexpr std::string_view kValueSeparator = " ::: ";

// The letters of U+00C0 to U+017F without their accents, in lower case:
// "?" where the letter has two (those are spelled out in FoldedLetter).
constexpr std::string_view kLatin1Letters =
    "aaaaaaaceeeeiiiidnooooo?ouuuuyt?aaaaaaaceeeeiiiidnooooo?ouuuuyty";
constexpr std::string_view kLatinExtendedA =
    "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiii??jjkkklllllllllln"
    "nnnnnnnnoooooo??rrrrrrssssssssttttttuuuuuuuuuuuuwwyyyzzzzzzs";

// The lower-case ASCII letters of code point `letter`: empty for no letter.
std::string_view FoldedLetter(std::uint32_t letter) {
  if (letter < 0x80) {
    static constexpr std::string_view kAscii = "abcdefghijklmnopqrstuvwxyz";
    if (letter >= 'a' && letter <= 'z') return kAscii.substr(letter - 'a', 1);
    if (letter >= 'A' && letter <= 'Z') return kAscii.substr(letter - 'A', 1);
    return {};
  }
  switch (letter) {
    case 0xC6:
    case 0xE6: return "ae";
    case 0xDF: return "ss";
    case 0xDE:
    case 0xFE: return "th";
    case 0x132:
    case 0x133: return "ij";
    case 0x152:
    case 0x153: return "oe";
    case 0xD7:
    case 0xF7: return {};
    default: break;
  }
  if (letter >= 0xC0 && letter < 0x100) return kLatin1Letters.substr(letter - 0xC0, 1);
  if (letter >= 0x100 && letter < 0x180) return kLatinExtendedA.substr(letter - 0x100, 1);
  return {};
}

// The next code point of UTF-8 `text` at `at` (moved past it); U+FFFD for
// a byte that begins none.
std::uint32_t NextLetter(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at++]);
  if (lead < 0x80) return lead;
  int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  if (more == 0) return 0xFFFD;
  std::uint32_t letter = lead & (0x3F >> more);
  for (; more > 0 && at < text.size(); --more) {
    const auto next = static_cast<unsigned char>(text[at]);
    if ((next & 0xC0) != 0x80) return 0xFFFD;
    letter = (letter << 6) | (next & 0x3F);
    ++at;
  }
  return letter;
}

// A word of the table in its normal form, and what it means.
struct NormalWord {
  std::string letters;
  ColumnRole role;
  int base;
  bool bare_name;
};

const std::vector<NormalWord>& NormalWords() {
  static const std::vector<NormalWord> words = [] {
    std::vector<NormalWord> all;
    for (const std::string_view bare : kBareNames) {
      all.push_back({NormalizeHeader(bare).letters, ColumnRole::kDisplay, 0, true});
    }
    for (const KnownWord& word : kKnownWords) {
      all.push_back({NormalizeHeader(word.header).letters, word.role, word.base, false});
    }
    std::stable_sort(all.begin(), all.end(), [](const NormalWord& a, const NormalWord& b) {
      return a.letters < b.letters;
    });
    return all;
  }();
  return words;
}

const NormalWord* FindWord(const std::string& letters) {
  const std::vector<NormalWord>& words = NormalWords();
  const auto found = std::lower_bound(
      words.begin(), words.end(), letters,
      [](const NormalWord& word, const std::string& wanted) { return word.letters < wanted; });
  if (found == words.end() || found->letters != letters || letters.empty()) return nullptr;
  return &*found;
}

// A column found by the table.
struct FoundColumn {
  std::size_t index;
  ColumnRole role;
  int rank;
  bool bare_name;
};

std::vector<std::size_t>* NameColumnsOf(ColumnChoice& choice, ColumnRole role) {
  switch (role) {
    case ColumnRole::kDisplay: return &choice.display;
    case ColumnRole::kGiven: return &choice.given;
    case ColumnRole::kMiddle: return &choice.middle;
    case ColumnRole::kFamily: return &choice.family;
    case ColumnRole::kNickname: return &choice.nickname;
    case ColumnRole::kOrganisation: return &choice.organisation;
    case ColumnRole::kEmailDisplay: return &choice.email_display;
    case ColumnRole::kEmail:
    case ColumnRole::kEmailType: break;
  }
  return nullptr;
}

// The bytes that CleanField makes blanks.
bool IsCleanedToBlank(char c) {
  return c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == '\0' || c == '\x1A';
}

// True when one of the eight bytes of `eight` is a ':' or at most 0x1A
// (every byte that cleaning makes a blank, the blank aside, is).
bool MayHoldJointOrBlank(std::uint64_t eight) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  const std::uint64_t colons = eight ^ (kOnes * ':');
  // A byte below n sets its high bit in (x - n) & ~x (for n up to 0x80).
  return (((colons - kOnes) & ~colons) | ((eight - kOnes * 0x1B) & ~eight)) & kHighs;
}

// Where the next " ::: " in `field` begins, by its first ':' (a blank,
// which names hold, would stop the search at every word); `inner_blanks`
// set when a byte before it other than the blank becomes a blank by
// cleaning. Eight bytes a step where they hold neither.
std::size_t NextJoint(std::string_view field, bool& inner_blanks) {
  std::size_t at = 0;
  while (at < field.size()) {
    if (field.size() >= 8) {
      // The last bytes by one load of the field's last eight: the bytes
      // before `at` among them hold no joint (a look ends at a joint).
      std::uint64_t eight = 0;
      std::memcpy(&eight, field.data() + std::min(at, field.size() - 8), 8);
      if (!MayHoldJointOrBlank(eight)) {
        at += 8;
        continue;
      }
    }
    const std::size_t end = std::min(at + 8, field.size());
    for (; at < end; ++at) {
      const auto c = static_cast<unsigned char>(field[at]);
      if (c == ':') {
        if (at > 0 && field.substr(at - 1, kValueSeparator.size()) == kValueSeparator) {
          return at - 1;
        }
      } else if (c <= 0x1A && IsCleanedToBlank(static_cast<char>(c))) {
        inner_blanks = true;
      }
    }
  }
  return std::string_view::npos;
}

// The field without the bytes at both ends that CleanField makes blanks.
std::string_view Trimmed(std::string_view field) {
  std::size_t first = 0;
  std::size_t end = field.size();
  while (first < end && IsCleanedToBlank(field[first])) ++first;
  while (end > first && IsCleanedToBlank(field[end - 1])) --end;
  return field.substr(first, end - first);
}

// `trimmed` (Trimmed's) cleaned: itself where no byte inside it becomes a
// blank (the common case: no copy), else a copy in `scratch`.
std::string_view Cleaned(std::string_view trimmed, std::string& scratch) {
  std::size_t at = 0;
  while (at < trimmed.size() && (trimmed[at] == ' ' || !IsCleanedToBlank(trimmed[at]))) ++at;
  if (at == trimmed.size()) return trimmed;
  scratch.assign(trimmed);
  for (std::size_t i = at; i < scratch.size(); ++i) {
    if (IsCleanedToBlank(scratch[i])) scratch[i] = ' ';
  }
  return scratch;
}

// The values of a field that joins several by " ::: ", one at a time.
class ValuePieces {
 public:
  explicit ValuePieces(std::string_view field) : rest_(field) {}
  // The next value that is not empty once cleaned, cleaned: a view of the
  // field or of `scratch`. False when none is left.
  bool Next(std::string_view& value, std::string& scratch) {
    while (!done_) {
      bool inner_blanks = false;
      const std::size_t joint = NextJoint(rest_, inner_blanks);
      const std::string_view piece = Trimmed(rest_.substr(0, joint));
      if (joint == std::string_view::npos) {
        done_ = true;
      } else {
        rest_.remove_prefix(joint + kValueSeparator.size());
      }
      if (!piece.empty()) {
        value = inner_blanks ? Cleaned(piece, scratch) : piece;
        return true;
      }
    }
    return false;
  }

 private:
  std::string_view rest_;
  bool done_ = false;
};

// The first value of the first of `columns` that has one, cleaned: a view
// of the field or of `scratch`; empty when there is none.
std::string_view FirstValue(const CsvRecord& record, std::span<const std::size_t> columns,
                            std::string& scratch) {
  for (const std::size_t column : columns) {
    if (column >= record.field_count) continue;
    ValuePieces pieces(record.fields[column]);
    std::string_view value;
    if (pieces.Next(value, scratch)) return value;
  }
  return {};
}

// True when one of `columns` has a value.
bool HasValue(const CsvRecord& record, std::span<const std::size_t> columns) {
  std::string scratch;
  return !FirstValue(record, columns, scratch).empty();
}

// Appends `word` to `name`, after one blank where `name` has a word.
void AppendWord(std::string& name, std::string_view word) {
  if (word.empty()) return;
  if (!name.empty()) name += ' ';
  name += word;
}

// The name of the record by `choice`, into `name`.
void NameOf(const CsvRecord& record, const ColumnChoice& choice, std::string& name) {
  name.clear();
  std::string scratch;
  if (!choice.by_hand.empty()) {
    // The first value of each column chosen, joined by one blank.
    for (const std::size_t column : choice.by_hand) {
      AppendWord(name, FirstValue(record, std::span(&column, 1), scratch));
    }
    return;
  }
  const std::string_view display = FirstValue(record, choice.display, scratch);
  // A display name "Family, Given" reads as the given and family names do.
  if (!display.empty() && (display.find(',') == std::string_view::npos ||
                           !HasValue(record, choice.given) || !HasValue(record, choice.family))) {
    name.assign(display);
    return;
  }
  for (const std::vector<std::size_t>* part : {&choice.given, &choice.middle, &choice.family}) {
    AppendWord(name, FirstValue(record, *part, scratch));
  }
  if (!name.empty()) return;
  for (const std::vector<std::size_t>* other : {&choice.nickname, &choice.organisation}) {
    name.assign(FirstValue(record, *other, scratch));
    if (!name.empty()) return;
  }
  // An e-mail display name is often "Name (address)".
  name.assign(FirstValue(record, choice.email_display, scratch));
  const std::size_t open = name.rfind(" (");
  if (open != std::string::npos && name.ends_with(')') &&
      IsAddressValue(std::string_view(name).substr(open + 2, name.size() - open - 3))) {
    name.resize(open);
  }
}

// The columns of `header` that the table knows, by rank, then in the
// order of the file.
std::vector<FoundColumn> KnownColumnsOf(const CsvRecord& header) {
  std::vector<FoundColumn> found;
  bool has_given = false;
  bool has_family = false;
  for (std::size_t i = 0; i < header.field_count; ++i) {
    const NormalHeader normal = NormalizeHeader(header.fields[i]);
    const NormalWord* word = FindWord(normal.letters);
    if (word == nullptr) continue;
    found.push_back(
        {i, word->role, word->base + (normal.rank > 0 ? normal.rank : 1), word->bare_name});
    has_given = has_given || word->role == ColumnRole::kGiven;
    has_family = has_family || word->role == ColumnRole::kFamily;
  }
  for (FoundColumn& column : found) {
    if (column.bare_name && has_given && !has_family) column.role = ColumnRole::kFamily;
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const FoundColumn& a, const FoundColumn& b) { return a.rank < b.rank; });
  return found;
}

ColumnChoice ChooseByTheTable(const CsvRecord& header) {
  const std::vector<FoundColumn> found = KnownColumnsOf(header);
  ColumnChoice choice;
  for (const FoundColumn& column : found) {
    if (column.role == ColumnRole::kEmail) {
      EmailColumn email{column.index, std::nullopt};
      for (const FoundColumn& type : found) {
        if (type.role == ColumnRole::kEmailType && type.rank == column.rank) {
          email.type = type.index;
        }
      }
      choice.emails.push_back(email);
    } else if (std::vector<std::size_t>* columns = NameColumnsOf(choice, column.role)) {
      columns->push_back(column.index);
    }
  }
  return choice;
}

}  // namespace

NormalHeader NormalizeHeader(std::string_view header) {
  NormalHeader normal;
  bool in_number = false;
  bool number_done = false;
  for (std::size_t at = 0; at < header.size();) {
    const std::uint32_t letter = NextLetter(header, at);
    if (letter >= '0' && letter <= '9') {
      if (!number_done && normal.rank < 100000) {
        normal.rank = normal.rank * 10 + static_cast<int>(letter - '0');
        in_number = true;
      }
      continue;
    }
    if (in_number) number_done = true;
    in_number = false;
    normal.letters += FoldedLetter(letter);
  }
  return normal;
}

std::optional<KnownHeader> RoleOfHeader(std::string_view header) {
  const NormalHeader normal = NormalizeHeader(header);
  const NormalWord* word = FindWord(normal.letters);
  if (word == nullptr) return std::nullopt;
  return KnownHeader{word->role, word->base + (normal.rank > 0 ? normal.rank : 1)};
}

std::vector<bool> ColumnChoice::Wanted() const {
  std::vector<bool> wanted;
  auto want = [&](std::size_t column) {
    if (wanted.size() <= column) wanted.resize(column + 1, false);
    wanted[column] = true;
  };
  for (const std::vector<std::size_t>* columns :
       {&display, &given, &middle, &family, &nickname, &organisation, &email_display, &by_hand}) {
    for (const std::size_t column : *columns) want(column);
  }
  for (const EmailColumn& email : emails) {
    want(email.value);
    if (email.type) want(*email.type);
  }
  return wanted;
}

std::optional<std::size_t> NamedColumn(const CsvRecord& header, const std::string& request) {
  bool is_number = !request.empty();
  std::size_t number = 0;
  for (const char c : request) {
    if (c < '0' || c > '9' || number > 100000) {
      is_number = false;
      break;
    }
    number = number * 10 + static_cast<std::size_t>(c - '0');
  }
  if (is_number) {
    if (number >= 1 && number <= header.field_count) return number - 1;
    return std::nullopt;
  }
  const NormalHeader wanted = NormalizeHeader(request);
  for (std::size_t i = 0; i < header.field_count; ++i) {
    const NormalHeader normal = NormalizeHeader(header.fields[i]);
    if (normal.letters == wanted.letters && normal.rank == wanted.rank) return i;
  }
  // A header of no letters at all ("#", "1") is still found by its text.
  for (std::size_t i = 0; i < header.field_count; ++i) {
    if (CleanField(header.fields[i]) == CleanField(request)) return i;
  }
  return std::nullopt;
}

ColumnChoice ChooseColumns(const CsvRecord& header, const ColumnRequest& request) {
  ColumnChoice choice = ChooseByTheTable(header);
  if (!request.name_columns.empty()) {
    // The name columns by hand take the place of all the table's.
    ColumnChoice by_hand;
    by_hand.emails = std::move(choice.emails);
    choice = std::move(by_hand);
    for (const std::string& name : request.name_columns) {
      if (const std::optional<std::size_t> column = NamedColumn(header, name)) {
        choice.by_hand.push_back(*column);
      }
    }
  }
  if (request.email_column) {
    choice.emails.clear();
    if (const std::optional<std::size_t> column = NamedColumn(header, *request.email_column)) {
      choice.emails.push_back({*column, std::nullopt});
    }
  }
  return choice;
}

bool CleansTo(std::string_view field, std::string_view cleaned) {
  const std::string_view trimmed = Trimmed(field);
  if (trimmed.size() != cleaned.size()) return false;
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    if ((IsCleanedToBlank(trimmed[i]) ? ' ' : trimmed[i]) != cleaned[i]) return false;
  }
  return true;
}

std::string CleanField(std::string_view field) {
  // Trimmed by index, then copied once.
  std::string clean(Trimmed(field));
  for (char& c : clean) {
    if (IsCleanedToBlank(c)) c = ' ';
  }
  return clean;
}

std::vector<std::string> FieldValues(std::string_view field) {
  std::vector<std::string> values;
  ValuePieces pieces(field);
  std::string scratch;
  for (std::string_view value; pieces.Next(value, scratch);) values.emplace_back(value);
  return values;
}

void ReadContact(const CsvRecord& record, const ColumnChoice& choice, ContactRecord& contact) {
  NameOf(record, choice, contact.name);
  std::string scratch;
  for (const EmailColumn& email : choice.emails) {
    if (email.value >= record.field_count) continue;
    const bool exchange = email.type && *email.type < record.field_count &&
                          CleansTo(record.fields[*email.type], "EX");
    ValuePieces pieces(record.fields[email.value]);
    for (std::string_view value; pieces.Next(value, scratch);) {
      if (exchange) {
        contact.not_addresses.push_back(value);
      } else {
        OfferAddress(value, contact);
      }
    }
  }
}

std::string HeadersShown(const CsvRecord& header) {
  std::string shown;
  for (std::size_t i = 0; i < header.field_count; ++i) {
    if (i > 0) shown += ", ";
    shown += '"';
    shown += CleanField(header.fields[i]);
    shown += '"';
  }
  return shown;
}

}  // namespace trovelin
