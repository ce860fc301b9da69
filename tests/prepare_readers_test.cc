// The readers of the prepare step, each fed its text whole and again one
// byte a block (every cut between two blocks): the CSV records, the vCard
// contacts, the encodings guessed and read, and the columns chosen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exports/column_table.h"
#include "exports/csv_reader.h"
#include "exports/text_encoding.h"
#include "exports/vcard_reader.h"
#include "tests/support/small_blocks.h"

namespace trovelin {
namespace {

// The records as "line:field|field" each, then "damaged N" if it ends so.
std::vector<std::string> Records(std::string_view text, char separator, std::size_t block) {
  SmallBlocks blocks(text, block);
  CsvReader reader(blocks, separator);
  CsvRecord record;
  std::vector<std::string> shown;
  for (;;) {
    const CsvReader::Outcome outcome = reader.Next(record);
    if (outcome == CsvReader::Outcome::kEnd) break;
    if (outcome == CsvReader::Outcome::kDamaged) {
      shown.push_back("damaged " + std::to_string(record.line));
      break;
    }
    std::string line = std::to_string(record.line) + ":";
    for (std::size_t i = 0; i < record.field_count; ++i) {
      if (i > 0) line += '|';
      line += record.fields[i];
    }
    shown.push_back(line);
  }
  return shown;
}

struct CsvCase {
  const char* what;
  std::string text;
  char separator;
  std::vector<std::string> records;
};

TEST(CsvReaderTest, RecordsFieldsAndLinesAsTheExportsWriteThem) {
  const std::vector<CsvCase> cases = {
      {"plain CR LF", "a,b\r\nc,d\r\n", ',', {"1:a|b", "2:c|d"}},
      {"LF alone, no end", "a,b\nc,d", ',', {"1:a|b", "2:c|d"}},
      {"CR alone", "a,b\rc,d\r", ',', {"1:a|b", "2:c|d"}},
      {"quotes and a doubled quote", "\"a,1\",\"say \"\"hi\"\"\"\r\n", ',', {"1:a,1|say \"hi\""}},
      {"a line break inside quotes", "\"x\r\ny\",z\r\nn,m\r\n", ',', {"1:x\r\ny|z", "3:n|m"}},
      {"a CR inside quotes", "\"x\ry\",z\rn\r", ',', {"1:x\ry|z", "3:n"}},
      {"a quote inside an unquoted field", "ab\"c,d\r\n", ',', {"1:ab\"c|d"}},
      {"bytes after the closing quote", "\"a\"b,c\r\n", ',', {"1:ab|c"}},
      {"empty records passed over", "\r\n\r\na,b\r\n\n,,\r\nc\r\n", ',', {"3:a|b", "6:c"}},
      {"empty fields kept", "a,,\r\n", ',', {"1:a||"}},
      {"semicolons", "a;b,c\r\n", ';', {"1:a|b,c"}},
      {"tabs", "a\tb\r\n", '\t', {"1:a|b"}},
      {"a trailing 0x1A dropped", "a,b\r\n\x1A", ',', {"1:a|b"}},
      {"a trailing 0x1A without a line end", "a,b\x1A", ',', {"1:a|b"}},
      {"0x1A inside the data kept", "a\x1A,b\r\n", ',', {"1:a\x1A|b"}},
      {"an unclosed quote at the end", "a,b\r\n\"c,d\r\ne\r\n", ',', {"1:a|b", "damaged 2"}},
      {"a closing quote at the very end", "a,\"b\"", ',', {"1:a|b"}},
  };
  for (const CsvCase& c : cases) {
    for (const std::size_t block : {std::size_t{4096}, std::size_t{1}, std::size_t{2}}) {
      SCOPED_TRACE(std::string(c.what) + ", blocks of " + std::to_string(block));
      EXPECT_EQ(c.records, Records(c.text, c.separator, block));
    }
  }
}

TEST(CsvReaderTest, FieldsNotWantedAreCountedButNotKept) {
  StringBlocks blocks("aa,bb,cc\r\n");
  CsvReader reader(blocks, ',');
  reader.SetWanted({false, true});
  CsvRecord record;
  ASSERT_EQ(CsvReader::Outcome::kRecord, reader.Next(record));
  ASSERT_EQ(3U, record.field_count);
  EXPECT_EQ("", record.fields[0]);
  EXPECT_EQ("bb", record.fields[1]);
  EXPECT_EQ("", record.fields[2]);
}

struct EncodingCase {
  const char* what;
  std::string bytes;
  TextEncoding encoding;
  std::string text;  // as UTF-8, the mark left out
};

TEST(TextEncodingTest, GuessAndReadEachEncoding) {
  const std::vector<EncodingCase> cases = {
      {"UTF-8", "Zo\xC3\xAB\r\n", TextEncoding::kUtf8, "Zo\xC3\xAB\r\n"},
      {"UTF-8 with a mark", "\xEF\xBB\xBFZo\xC3\xAB", TextEncoding::kUtf8, "Zo\xC3\xAB"},
      {"UTF-16 LE with a mark", std::string("\xFF\xFEZ\0\xEB\0", 6), TextEncoding::kUtf16Le,
       "Z\xC3\xAB"},
      {"UTF-16 BE with a mark", std::string("\xFE\xFF\0Z\0\xEB", 6), TextEncoding::kUtf16Be,
       "Z\xC3\xAB"},
      {"UTF-16 LE without one", std::string("N\0a\0\n\0", 6), TextEncoding::kUtf16Le, "Na\n"},
      {"UTF-16 BE without one", std::string("\0N\0a\0\n", 6), TextEncoding::kUtf16Be, "Na\n"},
      {"a surrogate pair", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), TextEncoding::kUtf16Le,
       "\xF0\x9F\x98\x80"},
      {"Windows-1252", "R\xE9ka \x80", TextEncoding::kWindows1252, "R\xC3\xA9ka \xE2\x82\xAC"},
      {"CP850 by 0x81", "J\x81rgen", TextEncoding::kCp850, "J\xC3\xBCrgen"},
      {"CP850 by 0x90", "\x90mile", TextEncoding::kCp850, "\xC3\x89mile"},
      {"an overlong form is no UTF-8", "\xC0\xAF", TextEncoding::kWindows1252, "\xC3\x80\xC2\xAF"},
  };
  for (const EncodingCase& c : cases) {
    SCOPED_TRACE(c.what);
    EncodingEvidence evidence;
    evidence.Look(c.bytes);
    const EncodingGuess guess = GuessEncoding(c.bytes, evidence);
    EXPECT_EQ(c.encoding, guess.encoding);
    for (const std::size_t block : {std::size_t{4096}, std::size_t{1}}) {
      TextDecoder decoder(guess.encoding);
      std::string text;
      const std::string_view rest = std::string_view(c.bytes).substr(guess.mark_bytes);
      for (std::size_t at = 0; at < rest.size(); at += block) {
        decoder.Decode(rest.substr(at, block), text);
      }
      decoder.Finish(text);
      EXPECT_EQ(c.text, text) << "blocks of " << block;
    }
  }
}

TEST(TextEncodingTest, EvidenceLooksAcrossBlocks) {
  EncodingEvidence split;
  split.Look("a\xC3");
  split.Look(
      "\xAB"
      "b");
  EXPECT_TRUE(split.IsUtf8());
  EncodingEvidence broken;
  broken.Look("a\xC3");
  broken.Look("b");
  EXPECT_FALSE(broken.IsUtf8());
}

TEST(TextEncodingTest, CodePagesWriteWhatTheyHaveAndAQuestionMarkForTheRest) {
  struct Case {
    TextEncoding encoding;
    std::string text;
    std::string bytes;
    std::size_t lacking;
  };
  const std::vector<Case> cases = {
      {TextEncoding::kWindows1252, "R\xC3\xA9ka \xE2\x82\xAC", "R\xE9ka \x80", 0},
      {TextEncoding::kCp850, "J\xC3\xBCrgen \xC3\x98", "J\x81rgen \x9D", 0},
      {TextEncoding::kCp437, "\xC3\xBC \xC3\x98 \xC5\x99", "\x81 ? ?", 2},
      {TextEncoding::kWindows1252, "\xC5\x99\xC3\xAD", "?\xED", 1},
      {TextEncoding::kUtf8, "\xC5\x99", "\xC5\x99", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(EncodingName(c.encoding)) + " " + c.text);
    std::string bytes;
    EXPECT_EQ(c.lacking, EncodeText(c.text, c.encoding, bytes));
    EXPECT_EQ(c.bytes, bytes);
  }
}

// The contacts as "line:name<address,address>", then "damaged N".
std::vector<std::string> Cards(std::string_view text, std::size_t block) {
  SmallBlocks blocks(text, block);
  VcardReader reader(blocks);
  ContactRecord contact;
  std::vector<std::string> shown;
  for (;;) {
    const ContactSource::Outcome outcome = reader.Next(contact);
    if (outcome == ContactSource::Outcome::kEnd) break;
    if (outcome == ContactSource::Outcome::kDamaged) {
      shown.push_back("damaged " + std::to_string(contact.line));
      break;
    }
    std::string line = std::to_string(contact.line) + ":" + contact.name + "<";
    for (std::size_t i = 0; i < contact.addresses.size(); ++i) {
      line += (i > 0 ? "," : "") + contact.addresses[i];
    }
    shown.push_back(line + ">");
  }
  return shown;
}

TEST(VcardReaderTest, NamesAndAddressesOfEachVersion) {
  const std::vector<CsvCase> cases = {
      {"3.0, FN and TYPE=pref",
       "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Lee\r\nEMAIL;TYPE=INTERNET:a@x\r\n"
       "EMAIL;TYPE=INTERNET,pref:b@x\r\nEND:VCARD\r\n",
       0,
       {"1:Ann Lee<b@x,a@x>"}},
      {"2.1, N, PREF and quoted-printable with a soft break and a charset",
       "BEGIN:VCARD\nVERSION:2.1\nN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;J=\n"
       "=FCrgen;;;\nEMAIL;INTERNET:j@x\nEMAIL;INTERNET;PREF:p@x\nEND:VCARD\n",
       0,
       {"1:J\xC3\xBCrgen M\xC3\xBCller<p@x,j@x>"}},
      {"2.1 quoted-printable in UTF-8, the bare word",
       "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;CHARSET=UTF-8;QUOTED-PRINTABLE:Zo=C3=AB\r\n"
       "EMAIL:z@x\r\nEND:VCARD\r\n",
       0,
       {"1:Zo\xC3\xAB<z@x>"}},
      {"4.0, PREF=n, groups, folding, escapes",
       "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Lee\\, Ann\\nJr\r\nitem1.EMAIL;PREF=2:two@x\r\n"
       "item2.EMAIL;PREF=1:on\r\n e@x\r\nEND:VCARD\r\n",
       0,
       {"1:Lee, Ann Jr<one@x,two@x>"}},
      {"N with additional names, then ORG",
       "BEGIN:VCARD\nN:Family;Given;Middle;Dr.;\nEMAIL:g@x\nEND:VCARD\n"
       "BEGIN:VCARD\nORG:Nordlicht Verlag;Lektorat\nEMAIL:n@x\nEND:VCARD\n",
       0,
       {"1:Given Middle Family<g@x>", "5:Nordlicht Verlag<n@x>"}},
      {"many cards, CR alone, one without an address",
       "BEGIN:VCARD\rFN:A\rEMAIL:a@x\rEND:VCARD\rBEGIN:VCARD\rFN:B\rEND:VCARD\r",
       0,
       {"1:A<a@x>", "5:B<>"}},
      {"a card without its end",
       "BEGIN:VCARD\nFN:A\nEMAIL:a@x\nEND:VCARD\nBEGIN:VCARD\nFN:B\n",
       0,
       {"1:A<a@x>", "damaged 5"}},
  };
  for (const CsvCase& c : cases) {
    for (const std::size_t block : {std::size_t{4096}, std::size_t{1}}) {
      SCOPED_TRACE(std::string(c.what) + ", blocks of " + std::to_string(block));
      EXPECT_EQ(c.records, Cards(c.text, block));
    }
  }
}

CsvRecord RecordOf(std::vector<std::string> fields) {
  CsvRecord record;
  record.field_count = fields.size();
  record.fields = std::move(fields);
  return record;
}

TEST(ColumnTableTest, NameAndAddressesByTheHeaders) {
  struct Case {
    const char* what;
    std::vector<std::string> header;
    std::vector<std::string> record;
    ColumnRequest request;
    std::string name;
    std::vector<std::string> addresses;
  };
  const std::vector<Case> cases = {
      {"display name first",
       {"First Name", "Last Name", "Display Name", "Primary Email"},
       {"Ann", "Lee", "Annie", "a@x"},
       {},
       "Annie",
       {"a@x"}},
      {"given, middle and family when no display name",
       {"Given Name", "Additional Name", "Family Name", "Name", "E-mail 1 - Type",
        "E-mail 1 - Value"},
       {" Ann ", "B.", "Lee", "", "* home", "a@x ::: b@x"},
       {},
       "Ann B. Lee",
       {"a@x", "b@x"}},
      {"the organisation last, blanks and case in headers ignored",
       {"company", "EMAIL ADDRESS"},
       {"Nordlicht", "n@x"},
       {},
       "Nordlicht",
       {"n@x"}},
      {"the e-mail columns in the table's order",
       {"E-mail 2 Address", "Name", "E-mail Address"},
       {"two@x", "N", "one@x"},
       {},
       "N",
       {"one@x", "two@x"}},
      {"the field clean-up",
       {"Name", "Email"},
       {"\tAnn\r\nLee\x1A ", std::string(" a@x\0", 5)},
       {},
       "Ann  Lee",
       {"a@x"}},
      {"chosen by hand: a header and a number",
       {"Wer", "Post", "Email"},
       {"Ann", "a@x", "not@x"},
       {.name_column = "wer", .email_column = "2"},
       "Ann",
       {"a@x"}},
      {"German headers",
       {"Vorname", "Nachname", "E-Mail-Adresse"},
       {"J", "M", "j@x"},
       {},
       "J M",
       {"j@x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ColumnChoice choice = ChooseColumns(RecordOf(c.header), c.request);
    const CsvRecord record = RecordOf(c.record);
    EXPECT_EQ(c.name, NameOf(record, choice));
    EXPECT_EQ(c.addresses, AddressesOf(record, choice));
  }
}

TEST(ColumnTableTest, LabelTypeAndDisplayColumnsAreNoAddress) {
  const ColumnChoice choice = ChooseColumns(
      RecordOf({"E-mail 1 - Label", "E-mail 1 - Type", "E-mail Display Name", "Notes"}), {});
  EXPECT_FALSE(choice.HasEmail());
}

}  // namespace
}  // namespace trovelin
