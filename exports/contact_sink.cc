/*
 * Turns the records of an export into lines of the contact list, and tells the user what was
 * dropped or altered on the way. Add sorts out repeated headers, group cards and records without
 * an address; the rest go through SayWhatIsLeftOut and then WriteContact, which hands WriteLine
 * one address at a time. Each kind of drop has its own tally, which together with written_ and
 * changed_ feeds Summary. Summary reports the tallies as they stand, so it belongs after the last
 * Add.
 */
#include "exports/contact_sink.h"

#include "errors/diagnostic.h"
#include "exports/prepare_run.h"

namespace trovelin {
namespace {

// Bounds what a tally stores: however many drops an export has, ten line numbers per kind are kept
// for the summary.
constexpr std::size_t kLinesShown = 10;
// The records of one kind of drop said each by its line, at the most.
constexpr std::size_t kLinesSaid = 20;
// ImportInPartsAdvice compares against this, but its texts spell out 100 themselves: change them
// together.
constexpr std::size_t kImportedPerRun = 100;

// Zero takes the plural: "0 contacts", "1 contact", "2 contacts".
std::string Plural(std::size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

}  // namespace

std::string WithoutCommas(std::string_view name) {
  std::string clean;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] != ',') {
      clean.push_back(name[i]);
      continue;
    }
    // Looks at the output, not at the input, so a run of commas gives one blank: in "A,,B" the
    // first comma adds a blank and the second finds it there, which gives "A B".
    const bool blank_before = !clean.empty() && clean.back() == ' ';
    const bool blank_after = i + 1 < name.size() && name[i + 1] == ' ';
    if (!blank_before && !blank_after) clean.push_back(' ');
    // "Pat , Comma": one blank where the comma stood between two.
    if (blank_before && blank_after) ++i;
  }
  return clean;
}

void ContactSink::Lines::Add(std::size_t line) {
  ++count;
  if (first.size() < kLinesShown) first.push_back(line);
}

std::string ContactSink::Lines::Listed() const {
  std::string shown = count == 1 ? "line " : "lines ";
  for (std::size_t i = 0; i < first.size(); ++i) {
    if (i > 0) shown += ", ";
    shown += std::to_string(first[i]);
  }
  // With 12 drops, ten numbers are listed and " and 2 more" follows.
  if (count > first.size()) shown += " and " + std::to_string(count - first.size()) + " more";
  return shown;
}

std::string ContactSink::Lines::Shown(std::string_view what) const {
  return std::to_string(count) + " " + std::string(what) + " (" + Listed() + ")";
}

bool ContactSink::Count(Lines& kind, std::string_view what, std::size_t line) {
  kind.Add(line);
  // Equality, not "greater than", so the notice comes once, at the 21st drop of a kind. It
  // concerns no single line, so it bypasses Say and has to raise lines_said_ itself.
  if (kind.count == kLinesSaid + 1) {
    ++lines_said_;
    WriteDiagnostic(dos_, shown_ + ": more than " + std::to_string(kLinesSaid) + " " +
                              std::string(what) +
                              "; the others are not said by their lines, the summary counts them");
  }
  return kind.count <= kLinesSaid;
}

void ContactSink::Say(std::size_t line, const std::string& text) {
  ++lines_said_;
  WriteDiagnostic(dos_, shown_ + ":" + std::to_string(line) + ": " + text);
}

ContactSink::ContactSink(Dos& dos, ContactListFile& list, std::string shown, TextEncoding encoding,
                         bool all_addresses)
    : dos_(dos),
      list_(list),
      shown_(std::move(shown)),
      encoding_(encoding),
      all_addresses_(all_addresses) {}

bool ContactSink::WriteLine(const std::string& name, const std::string& address, std::size_t line,
                            const std::string& before_change) {
  line_.clear();
  std::size_t lacking = EncodeText(name, encoding_, line_);
  line_ += ',';
  lacking += EncodeText(address, encoding_, line_);
  line_ += "\r\n";
  // Compared as encoded, after the commas are gone, so names that differ only in letters written
  // as "?" count as the same. The check precedes both messages, so a repeated line says nothing
  // about its changes.
  if (seen_.SeenBefore(line_)) return false;
  if (!before_change.empty()) {
    Say(line, "the comma in \"" + before_change +
                  "\" made a blank (the run splits a line at its first comma): \"" + name + "\"");
  }
  if (lacking > 0) {
    Say(line, "\"" + name + "\" <" + address + ">: " + Plural(lacking, "letter", "letters") +
                  " that " + std::string(EncodingName(encoding_)) + " lacks written as \"?\"");
  }
  // The header waits for the first contact: an export that yields none writes nothing to the list
  // here.
  if (written_ == 0) list_.Write(kContactListHeader);
  list_.Write(line_);
  ++written_;
  return !before_change.empty() || lacking > 0;
}

void ContactSink::Add(ContactRecord& record) {
  const std::size_t line = record.line;
  if (record.kind == ContactRecord::Kind::kRepeatedHeader) {
    // Tallied without Count, so a repeated header shows up in the summary alone.
    repeated_headers_.Add(line);
    return;
  }
  if (record.kind == ContactRecord::Kind::kGroup) {
    if (Count(groups_, "group cards", line)) {
      Say(line, "a group card (\"" + record.name + "\"), no contact of its own; left out");
    }
    return;
  }
  // Done before any message that quotes the name. A swap, unlike a move, leaves both strings their
  // room for the next record.
  if (record.name.empty()) record.name.swap(record.name_beside_address);
  // Comes before the check for addresses, so a record whose only value is no address is counted
  // under both kinds.
  for (const std::string& value : record.not_addresses) {
    if (Count(not_addresses_, "values that are no address", line)) {
      Say(line, "\"" + value + "\" is no e-mail address; passed over");
    }
  }
  if (record.addresses.empty()) {
    if (Count(without_address_, "contacts without an address", line)) {
      Say(line, (record.name.empty() ? std::string("a contact without a name")
                                     : "\"" + record.name + "\"") +
                    " has no e-mail address; left out");
    }
    return;
  }
  // Must precede WriteContact, which replaces the commas in record.name: the messages here quote
  // the name as the export gave it.
  SayWhatIsLeftOut(record);
  WriteContact(record);
}

void ContactSink::SayWhatIsLeftOut(const ContactRecord& record) {
  const StringList& addresses = record.addresses;
  if (record.name.empty() && Count(without_name_, "contacts without a name", record.line)) {
    Say(record.line, "<" + addresses.front() + "> has no name; written with an empty name");
  }
  // Count stands last because it tallies as it answers: a contact with one address, or a run that
  // writes all addresses, must not reach it.
  if (addresses.size() < 2 || all_addresses_ ||
      !Count(further_addresses_, "contacts with further addresses", record.line)) {
    return;
  }
  std::string further;
  for (std::size_t i = 1; i < addresses.size(); ++i) {
    if (i > 1) further += ", ";
    further += addresses[i];
  }
  Say(record.line, "\"" + record.name + "\" <" + addresses.front() + ">: " +
                       Plural(addresses.size() - 1, "further address", "further addresses") +
                       " left out (" + further + "); --all-addresses writes one line per address");
}

void ContactSink::WriteContact(ContactRecord& record) {
  std::string& name = record.name;
  // The change is said with the first line that the contact gives.
  std::string before_change;
  if (name.find(',') != std::string::npos) {
    before_change = name;
    name = WithoutCommas(name);
  }
  bool any_written = false;
  bool changed = false;
  for (const std::string& address : record.addresses) {
    const std::size_t written_before = written_;
    // WriteLine is the left operand so that it runs for every address tried; after "changed ||" it
    // would be skipped once one line had changed.
    changed = WriteLine(name, address, record.line, any_written ? std::string() : before_change) ||
              changed;
    // WriteLine returns false both for a repeat and for a line written unchanged, so only the
    // growth of written_ tells them apart.
    any_written = any_written || written_ > written_before;
    if (!all_addresses_) break;
  }
  // A contact counts as a duplicate only if none of the addresses tried gave a new line.
  if (!any_written) duplicates_.Add(record.line);
  if (changed) ++changed_;
}

std::string ContactSink::Summary(const std::string& list_shown) const {
  std::string summary =
      shown_ + ": " + Plural(written_, "contact", "contacts") + " written to " + list_shown;
  std::vector<std::string> left_out;
  if (without_address_.count > 0) left_out.push_back(without_address_.Shown("without an address"));
  if (duplicates_.count > 0) left_out.push_back(duplicates_.Shown("the same again"));
  if (repeated_headers_.count > 0) {
    left_out.push_back(repeated_headers_.Shown("a repeated header line"));
  }
  if (groups_.count > 0) {
    left_out.push_back(groups_.Shown(groups_.count == 1 ? "group card" : "group cards"));
  }
  if (not_addresses_.count > 0) {
    left_out.push_back(not_addresses_.Shown(
        not_addresses_.count == 1 ? "value that is no address" : "values that are no address"));
  }
  if (further_addresses_.count > 0) {
    // Worded without Shown because the tally counts contacts, not the addresses they lost.
    left_out.push_back("the further addresses of " +
                       Plural(further_addresses_.count, "contact", "contacts") + " (" +
                       further_addresses_.Listed() + "; --all-addresses writes them)");
  }
  if (!left_out.empty()) {
    summary += "; left out: ";
    for (std::size_t i = 0; i < left_out.size(); ++i) {
      if (i > 0) summary += ", ";
      summary += left_out[i];
    }
  }
  summary += "; " + std::to_string(changed_) + " changed";
  // Kept out of left_out, since these contacts do have an address and are not dropped for lacking
  // a name.
  if (without_name_.count > 0) summary += "; " + without_name_.Shown("written without a name");
  if (seen_.full()) {
    summary += "; after " + std::to_string(seen_.kept()) +
               " lines the same contact again was no longer looked for";
  }
  return summary + ImportInPartsAdvice(written_, list_shown);
}

std::string ImportInPartsAdvice(std::size_t contacts, std::string_view list_shown) {
  // Exactly 100 contacts give no advice, 101 do. The text opens with "; " because Summary appends
  // it directly.
  if (contacts <= kImportedPerRun) return {};
  // The parts script takes the list under another name than the one that a
  // run reads: the advice of a run that meets more than 100 contacts.
  return list_shown == kPreparedListName
             ? "; a run imports 100 contacts: import them in parts under another name (mv -n "
               "address.csv all-contacts.csv && trovelin-import-in-parts all-contacts.csv)"
             : "; a run imports 100 contacts: import them in parts with trovelin-import-in-parts";
}

}  // namespace trovelin
