/*
 * Builds a table of input lists, each paired with the outcome expected of a whole run on it.
 * Message strings and small generators come first and kCases composes its rows from them, so the
 * strings must stay above it: namespace-scope objects in one file are initialized in order of
 * definition. Callers reach the rows through ContactListCases and turn a row's entries into the
 * book's text with EntriesOf.
 */
#include "tests/support/contact_list_cases.h"

#include "tests/support/expected_texts.h"

namespace trovelin {
namespace {

using namespace std::string_literals;

const std::string kNoComma = "trovelin: address.csv:2: no comma in the line\n";

// The adjacent literals join into one output line, with a newline only at its end. The UTF-16 rows
// expect this string alone, so even the one with LF line ends must not get kLfEnds as well.
const std::string kUtf16Line =
    "trovelin: address.csv: the file is UTF-16; convert it first (only a file that begins as "
    "UTF-16 does), for example with od -An -tx1 -N2 address.csv | grep -qE 'ff fe|fe ff' && "
    "iconv -f UTF-16 -t CP1252 address.csv > address.csv.new && mv address.csv.new "
    "address.csv\n";

// The last line of a run whose list adds no entry: it changes no file.
const std::string kNothingToAdd =
    "trovelin: address.csv: nothing to add; addrbook.nv and tmpaddr.txt are left as they are\n";

// Stands first where a row expects more than one line, as in kLfEnds + NotRead(1, 3): the field
// holds the whole of standard error, so the order counts. The row with LF line ends and one CR
// expects the mixed-ends message instead.
const std::string kLfEnds =
    "trovelin: address.csv: LF line ends (a Unix text file); read with LF as the line end\n";

std::string Skipped(const std::string& lines) {
  return "trovelin: address.csv: 1 contact without an e-mail part skipped (line " + lines + ")\n";
}

// `after` counts the lines behind the empty one and `empty_line` is that line's own number, from
// 1. For "h,e", "Ann,a.x", "", "Cid,c.x", "Dan,d.x" the call is NotRead(2, 3), worded "2 lines";
// only 1 takes the singular. The row with nothing but empty lines at the end expects no such
// message.
std::string NotRead(int after, int empty_line) {
  return "trovelin: address.csv: " + std::to_string(after) + (after == 1 ? " line" : " lines") +
         " after the empty line " + std::to_string(empty_line) +
         " not read (an empty line ends the list)\n";
}

// "h,e" and `count` contacts "N1,e1.x" and on, and their entries.
std::string NumberedList(int count) {
  // The header is a line but not a contact, so contact i stands on line i + 1 and
  // NumberedList(100) has 101 lines.
  std::string list = "h,e\r\n";
  for (int i = 1; i <= count; ++i) {
    const std::string number = std::to_string(i);
    list.append("N").append(number).append(",e").append(number).append(".x\r\n");
  }
  return list;
}

// Must build the same names and e-mail parts as NumberedList, number for number: contact 7 is
// "N7,e7.x" there and {"N7", "e7.x"} here. A change to one format needs the same change in the
// other.
std::vector<std::pair<std::string, std::string>> NumberedEntries(int count) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (int i = 1; i <= count; ++i) {
    entries.emplace_back("N" + std::to_string(i), "e" + std::to_string(i) + ".x");
  }
  return entries;
}

// Values follow the field order of ContactListCase. An empty last value demands silence on
// standard error, while std::nullopt leaves it unchecked. Literals holding 0x00 need the s suffix,
// since conversion from a plain literal stops at the first 0x00. In the row with one CR, that CR
// makes each LF data: the first line is "h,e\nAnn,a.x" and is dropped as the header, and Bob's
// e-mail part becomes "b.x\nC\n". The rows of 100 and 101 contacts stand on either side of the
// limit for one run.
const std::vector<ContactListCase> kCases = {
    {"entries in list order; the first line is not written",
     "name,email\r\nAnn,ann.home\r\nBob,bob.work\r\n",
     {{"Ann", "ann.home"}, {"Bob", "bob.work"}},
     0,
     ""},
    {"the first line only", "name,email\r\n", {}, 0, kNothingToAdd},
    {"one line only, holding a comma", "Ann,ann.home\r\n", {}, 0, kNothingToAdd},
    {"an empty e-mail part in the first line ends nothing",
     "name,\r\nAnn,a.x\r\n",
     {{"Ann", "a.x"}},
     0,
     ""},
    {"no lines at all", "", {}, 0, kNothingToAdd},
    {"further commas stay in the e-mail part",
     "h,e\r\nSmith,John,js.work\r\n",
     {{"Smith", "John,js.work"}},
     0,
     ""},
    {"blanks stay on both sides", "h,e\r\nAnn , ann.home\r\n", {{"Ann ", " ann.home"}}, 0, ""},
    {"an empty name part", "h,e\r\n,ann.home\r\n", {{"", "ann.home"}}, 0, ""},
    {"a contact without an e-mail part is passed over",
     "h,e\r\nAnn,a.x\r\nBob,\r\nCid,c.x\r\n",
     {{"Ann", "a.x"}, {"Cid", "c.x"}},
     0,
     Skipped("3")},
    {"a lone comma passed over, a second comma is an e-mail part",
     "h,e\r\nAnn,a.x\r\n,\r\nCid,,\r\nDan,d.x\r\n",
     {{"Ann", "a.x"}, {"Cid", ","}, {"Dan", "d.x"}},
     0,
     Skipped("3")},
    {"the first contact without an e-mail part",
     "h,e\r\nBob,\r\nAnn,a.x\r\n",
     {{"Ann", "a.x"}},
     0,
     Skipped("2")},
    {"the last contact without an e-mail part",
     "h,e\r\nAnn,a.x\r\nBob,\r\n",
     {{"Ann", "a.x"}},
     0,
     Skipped("3")},
    {"two skipped",
     "h,e\r\nAnn,\r\n,\r\nCid,c.x\r\n",
     {{"Cid", "c.x"}},
     0,
     "trovelin: address.csv: 2 contacts without an e-mail part skipped (lines 2, 3)\n"},
    {"no contact has an e-mail part",
     "h,e\r\nBob,\r\nCid,\r\n",
     {},
     0,
     "trovelin: address.csv: 2 contacts without an e-mail part skipped (lines 2, 3)\n" +
         kNothingToAdd},
    {"an empty line ends the list: no error after it",
     "h,e\r\nAnn,a.x\r\n\r\nBob\r\n",
     {{"Ann", "a.x"}},
     0,
     NotRead(1, 3)},
    {"an empty line ends the list: nothing imported after it",
     "h,e\r\nAnn,a.x\r\n\r\nCid,c.x\r\nDan,d.x\r\n",
     {{"Ann", "a.x"}},
     0,
     NotRead(2, 3)},
    {"empty lines at the end are no news", "h,e\r\nAnn,a.x\r\n\r\n\r\n", {{"Ann", "a.x"}}, 0, ""},
    {"no header line",
     "Ann,ann@x.org\r\nBob,bob@y.org\r\n",
     {{"Bob", "bob@y.org"}},
     0,
     "trovelin: address.csv:1: the header line's e-mail part holds \"@\"; it is probably a "
     "contact, and the first line is never imported\n"},
    {"an empty first line: nothing split", "\r\nAnn,a.x\r\n", {}, 0, NotRead(1, 1) + kNothingToAdd},
    {"an e-mail part of one blank is not empty", "h,e\r\nAnn, \r\n", {{"Ann", " "}}, 0, ""},
    {"no line end after the last line", "h,e\r\nAnn,a.x", {{"Ann", "a.x"}}, 0, ""},
    {"bare CR line ends", "h,e\rAnn,a.x\rBob,b.y\r", {{"Ann", "a.x"}, {"Bob", "b.y"}}, 0, ""},
    {"0x1A ends the list",
     "h,e\r\nAnn,a.x\r\n\x1Azed\r\nCid,c.x\r\n",
     {{"Ann", "a.x"}},
     0,
     std::nullopt},
    {"0x00 vanishes from a contact line", "h,e\r\nA\0nn,a.\0x\r\n"s, {{"Ann", "a.x"}}, 0, ""},
    {"LF line ends: read as the CR LF twin",
     "h,e\nAnn,a.x\nBob,b.x\n",
     {{"Ann", "a.x"}, {"Bob", "b.x"}},
     0,
     kLfEnds},
    {"LF line ends: the first empty line ends the list",
     "h,e\nAnn,a.x\n\nBob,b.y",
     {{"Ann", "a.x"}},
     0,
     kLfEnds + NotRead(1, 3)},
    {"LF line ends: 0x00 dropped, a last line without LF",
     "h,e\nA\0nn,a.x\nBob,b.y"s,
     {{"Ann", "a.x"}, {"Bob", "b.y"}},
     0,
     kLfEnds},
    {"LF line ends: nothing after 0x1A, a CR there does not count",
     "h,e\nAnn,a.x\n\x1A\r\nBob,b.y\r\n",
     {{"Ann", "a.x"}},
     0,
     std::nullopt},
    {"LF line ends and one CR: a lone LF stays data, said once",
     "h,e\nAnn,a.x\r\nBob,b.x\nC\n",
     {{"Bob", "b.x\nC\n"}},
     0,
     "trovelin: address.csv:1: mixed line ends (LF and CR); an LF inside a line is read as "
     "data\n"},
    {"an LF inside double quotes is a note of several lines, no news",
     "h,e\r\nAnn,\"a.x\nnote\"\r\nBob,\"b\"\r\n",
     {{"Ann", "\"a.x\nnote\""}, {"Bob", "\"b\""}},
     0,
     ""},
    {"100 contacts", NumberedList(100), NumberedEntries(100), 0, ""},
    {"a first line without a comma",
     "header\r\nAnn,a.x\r\n",
     {},
     error::kIllegalFunctionCall,
     "trovelin: address.csv:1: no comma in the line\n"},
    {"a line without a comma stops the whole import",
     "h,e\r\nAnn,a.x\r\nBob\r\nCid,c.x\r\n",
     {},
     error::kIllegalFunctionCall,
     "trovelin: address.csv:3: no comma in the line\n"},
    {"a line without a comma behind a contact without an e-mail part",
     "h,e\r\nBob,\r\nCid\r\n",
     {},
     error::kIllegalFunctionCall,
     "trovelin: address.csv:3: no comma in the line\n"},
    {"a semicolon list",
     "Name;E-mail\r\nAnn;a.x\r\n",
     {},
     error::kIllegalFunctionCall,
     "trovelin: address.csv:1: no comma in the line; its separator is ';' (a semicolon list): "
     "make a two-column list of it with mv -n address.csv export.csv && trovelin --prepare "
     "export.csv and run again (or convert it in place with sed -i '/,/!s/;/,/' "
     "address.csv)\n"},
    {"a line of blanks is not empty", "h,e\r\n   \r\n", {}, error::kIllegalFunctionCall, kNoComma},
    {"101 contacts",
     NumberedList(101),
     {},
     error::kSubscriptOutOfRange,
     "trovelin: address.csv: 101 contacts; one run takes 100: import it in parts under another "
     "name (mv -n address.csv all-contacts.csv && trovelin-import-in-parts all-contacts.csv)\n"},
    {"UTF-16 little-endian",
     "\xFF\xFEh\0,\0e\0\r\0\n\0A\0,\0a\0\r\0\n\0"s,
     {},
     error::kIllegalFunctionCall,
     kUtf16Line},
    {"UTF-16 with LF line ends: the UTF-16 line alone",
     "\xFF\xFEh\0,\0e\0\n\0A\0,\0a\0\n\0"s,
     {},
     error::kIllegalFunctionCall,
     kUtf16Line},
    {"UTF-16 big-endian",
     "\xFE\xFF\0h\0,\0e\0\r\0\n\0A\0,\0a"s,
     {},
     error::kIllegalFunctionCall,
     kUtf16Line},
};

}  // namespace

// Hands out the one shared table by reference, without a copy. The table is filled during static
// initialization, so the initializer of a global in another source file must not count on finding
// it ready.
const std::vector<ContactListCase>& ContactListCases() { return kCases; }

std::string EntriesOf(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string text;
  // The blocks are joined in list order with nothing added between them; an empty vector gives an
  // empty string, which suits the rows that append nothing.
  for (const auto& [name, email] : entries) text += Entry(name, email);
  return text;
}

}  // namespace trovelin
