// ContactSink: where the contacts of an export go, one by one, on their way
// into the contact list: the clean-up that the run needs, the duplicates,
// the encoding of the list, and the count that the summary line gives.
//
// For each record, every drop is said with its line (the first 20 of each
// kind, then one line that says the others are only counted) and counted
// for the summary: a group card, a contact without an address, a value of an
// e-mail field that is no address, the further addresses of a contact
// (without --all-addresses), a contact written without a name. A contact
// without a name of its own takes the one given beside its address.
//
// For each contact: a name that holds a comma (the run would cut it there)
// has each comma made a blank (one blank where one stands beside it), and is
// named on standard error with its line; a contact without an address is
// left out; the same name and address again is left out; a letter that the
// list's code page lacks is written as "?", and the contact is named. The
// list: the header line "Name,E-mail", then "NAME,ADDRESS" per contact,
// each line ending in CR LF.
//
// The duplicates are told by SeenLines (exports/seen_lines.h): the first
// kMostFingerprints lines written are kept, and the summary says when
// there were more.
#ifndef TROVELIN_EXPORTS_CONTACT_SINK_H_
#define TROVELIN_EXPORTS_CONTACT_SINK_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "exports/contact_list_file.h"
#include "exports/contact_source.h"
#include "exports/seen_lines.h"
#include "exports/text_encoding.h"
#include "platform/dos.h"

namespace trovelin {

// What the summary of a list of `contacts` adds when a run cannot take them
// at once ("; a run imports 100 contacts: ..."), the list named as
// `list_shown`; empty for 100 or fewer.
std::string ImportInPartsAdvice(std::size_t contacts, std::string_view list_shown);

// The header line of a contact list.
inline constexpr std::string_view kContactListHeader = "Name,E-mail\r\n";

// `name` with each comma a blank, and no two blanks in a row where a comma
// stood beside one: the run would cut the name at its first comma.
std::string WithoutCommas(std::string_view name);

class ContactSink {
 public:
  // `shown` names the export in the lines on standard error.
  ContactSink(Dos& dos, ContactListFile& list, std::string shown, TextEncoding encoding,
              bool all_addresses);

  // One record of the export (its name may be changed on the way).
  void Add(ContactRecord& record);

  std::size_t written() const { return written_; }
  // The lines said on standard error so far.
  std::size_t lines_said() const { return lines_said_; }
  // The summary line, naming the list as `list_shown`.
  std::string Summary(const std::string& list_shown) const;

 private:
  // Line numbers of one kind, the first few of them.
  struct Lines {
    std::size_t count = 0;
    std::vector<std::size_t> first;
    void Add(std::size_t line);
    // "line 4" or "lines 4, 9 and 3 more".
    std::string Listed() const;
    // "2 WHAT (lines 4, 9)".
    std::string Shown(std::string_view what) const;
  };

  // Counts a drop of `kind` (`what`, in the plural) on `line`: true while it
  // is to be said by its line; the first that is not says so.
  bool Count(Lines& kind, std::string_view what, std::size_t line);
  // Says the further addresses left out and an empty name.
  void SayWhatIsLeftOut(const ContactRecord& record);
  // Writes the contact's line (or one per address), once each.
  void WriteContact(ContactRecord& record);
  // A line on standard error about the record on `line`.
  void Say(std::size_t line, const std::string& text);

  // Writes one line unless it was written before; says what was changed
  // (`before_change`: the name before its commas were made blanks, or
  // empty). True when the line was written changed.
  bool WriteLine(const std::string& name, const std::string& address, std::size_t line,
                 const std::string& before_change);

  Dos& dos_;
  ContactListFile& list_;
  std::string shown_;
  TextEncoding encoding_;
  bool all_addresses_;
  std::size_t written_ = 0;
  std::size_t lines_said_ = 0;
  std::size_t changed_ = 0;
  Lines without_address_;
  Lines duplicates_;
  Lines repeated_headers_;
  Lines groups_;
  Lines not_addresses_;
  Lines further_addresses_;
  Lines without_name_;
  // The lines written so far, for the look for duplicates.
  SeenLines seen_;
  std::string line_;
};

}  // namespace trovelin

#endif  // TROVELIN_EXPORTS_CONTACT_SINK_H_
