// The LDIF reader of the prepare step, fed its bytes whole and again one
// byte a block: the records it gives, what it passes over and what it
// refuses; and base64 as its values hold it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "exports/base64.h"
#include "exports/ldif_reader.h"
#include "exports/prepare_refusal.h"
#include "tests/support/small_blocks.h"

namespace trovelin {
namespace {

using namespace std::string_literals;

// The records as "line:name<address,address>", a group as "line:group".
std::vector<std::string> Records(std::string_view bytes, std::size_t block) {
  // The loop stops at the first outcome other than kRecord, so a reader that ends early shows up
  // as missing entries in the list. A PrepareRefusal passes straight through to the calling test.
  SmallBlocks blocks(bytes, block);
  LdifReader reader(blocks, "EXP.LDIF", TextEncoding::kWindows1252);
  ContactRecord record;
  std::vector<std::string> shown;
  while (reader.Next(record) == ContactSource::Outcome::kRecord) {
    // A group is shown by its line and name alone. Group g below carries the mail g@x, and its
    // expected text is still "1:group g".
    if (record.kind == ContactRecord::Kind::kGroup) {
      shown.push_back(std::to_string(record.line) + ":group " + record.name);
      continue;
    }
    std::string line = std::to_string(record.line) + ":" + record.name + "<";
    for (std::size_t i = 0; i < record.addresses.size(); ++i) {
      line += (i > 0 ? "," : "") + record.addresses[i];
    }
    shown.push_back(line + ">");
  }
  return shown;
}

TEST(LdifReaderTest, RecordsAsTheAddressBooksExportThem) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> records;
  };
  const std::vector<Case> cases = {
      {"base64 values, LF line ends, attributes in any case",
       "dn:: Y249Wm/DqyxtYWlsPXpAeA==\nobjectclass: inetOrgPerson\nCN:: Wm/Dqw==\n"
       "Mail: z@x\n",
       {"1:Zo\xC3\xAB<z@x>"}},
      {"comments (folded too) and version: passed over, CR LF",
       "# an export\r\n# of two\r\n  lines: mail: no@x\r\nversion: 1\r\ndn: cn=A\r\ncn: A\r\n"
       "mail: a@x\r\n\r\n\r\n# between\r\ndn: cn=B\r\ncn: B\r\nmail: b@x\r\n",
       {"5:A<a@x>", "11:B<b@x>"}},
      {"a folded value joined as bytes, cut inside a letter and inside base64",
       "dn: cn=x\ncn: Zo\xC3\n \xAB Lee\nmail:: YUB\n 4\n",
       {"1:Zo\xC3\xAB Lee<a@x>"}},
      {"the name from givenName and sn, then displayName, then sn alone",
       "dn: uid=1\ngivenName: Ann\nsn: Lee\ndisplayName: Lee, A.\nmail: a@x\n\n"
       "dn: uid=2\ndisplayName: Bo Berg\nmail: b@x\n\ndn: uid=3\nsn: Cruz\nmail: c@x\n",
       {"1:Ann Lee<a@x>", "7:Bo Berg<b@x>", "11:Cruz<c@x>"}},
      {"the addresses: mail in order, then the second ones; attribute options",
       "dn: cn=A\ncn: A\nmozillaSecondEmail: s@x\nmail;x-home: m1@x\nrfc822Mailbox: m2@x\n"
       "mailAlternateAddress: s2@x\n",
       {"1:A<m1@x,m2@x,s@x,s2@x>"}},
      {"a record without mail, blanks cleaned",
       "dn: cn=A\ncn:   A  B \ntelephoneNumber: 1\n",
       {"1:A  B<>"}},
      {"groups by objectclass and by members; change records other than add",
       "dn: cn=g\nobjectclass: top\nobjectClass: GroupOfNames\ncn: g\nmail: g@x\n\n"
       "dn: cn=h\ncn: h\nuniqueMember: cn=A\n\n"
       "dn: cn=A\nchangetype: modify\nreplace: mail\nmail: new@x\n-\n\n"
       "dn: cn=B\nchangetype: delete\n\n"
       "dn: cn=C\nchangetype: add\ncn: C\nmail: c@x\n",
       {"1:group g", "7:group h", "20:C<c@x>"}},
      {"a value given by a URL of an attribute not read, a bad base64 not read",
       "dn: cn=A\ncn: A\njpegPhoto:< file:///etc/shadow\nuserCertificate:: !!\nmail: a@x\n",
       {"1:A<a@x>"}},
      {"bytes that are not UTF-8 read in the code page",
       "dn: cn=x\ncn: Ren\xE9\nmail: r@x\n",
       {"1:Ren\xC3\xA9<r@x>"}},
      {"nothing but a version", "version: 1\n", {}},
  };
  for (const Case& c : cases) {
    // 4096 bytes hold any of these inputs whole, while blocks of one byte put a boundary inside
    // each line end, fold and two-byte letter. Both runs share one expected list, so the result
    // may not depend on where a block ends.
    for (const std::size_t block : {std::size_t{4096}, std::size_t{1}}) {
      SCOPED_TRACE(std::string(c.what) + ", blocks of " + std::to_string(block));
      EXPECT_EQ(c.records, Records(c.bytes, block));
    }
  }
}

TEST(LdifReaderTest, ANameOrAnAddressThatCannotBeReadRefusesTheExport) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"dn: cn=A\ncn: A\n\ndn: cn=B\ncn:< file:///home/b/name\nmail: b@x\n",
       "EXP.LDIF:5: the value of cn is given by a URL (\":<\"), which is never read; export the "
       "values into the file itself"},
      {"dn: cn=A\ncn: A\nmail:: YUB4=!\n", "EXP.LDIF:3: the base64 value of mail does not decode"},
  };
  for (const auto& [bytes, line] : cases) {
    SmallBlocks blocks(bytes, 4096);
    LdifReader reader(blocks, "EXP.LDIF", TextEncoding::kWindows1252);
    ContactRecord record;
    try {
      while (reader.Next(record) == ContactSource::Outcome::kRecord) {
      }
      ADD_FAILURE() << "not refused: " << line;
    } catch (const PrepareRefusal& refusal) {
      // The whole text is compared, including the line number, which is that of the attribute and
      // not of the record's dn.
      EXPECT_EQ(line, refusal.text);
    }
  }
}

TEST(LdifReaderTest, TheKindIsKnownByItsFirstLine) {
  // Comments and blank lines are passed over until a line decides. "Name,dn: x" fails because dn
  // does not start the line, and a text with comments alone has no line to decide by.
  EXPECT_TRUE(IsLdif("# comment\n\nversion: 1\n"));
  EXPECT_TRUE(IsLdif("DN: cn=A\n"));
  EXPECT_FALSE(IsLdif("Name,dn: x\n"));
  EXPECT_FALSE(IsLdif("# only a comment\n"));
}

TEST(Base64Test, DecodesWhatEncodersWriteAndRefusesTheRest) {
  // A lone "Y" carries six bits, too few for a byte. "YQ" may drop its padding altogether, but
  // "YQ=" with half of it is refused, as is data after the padding.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"", ""},
      {"YQ==", "a"},
      {"YWI=", "ab"},
      {"YWJj", "abc"},
      {"YW Jj\nZA", "abcd"},  // blanks passed over, padding left out
      {"/+8A", "\xFF\xEF\0"s},
      {"YQ", "a"},
      {"Y", std::nullopt},
      {"YQ=", std::nullopt},
      {"YQ==YQ==", std::nullopt},
      {"=YQ=", std::nullopt},
      {"YQ#=", std::nullopt},
  };
  for (const auto& [text, bytes] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(bytes, DecodeBase64(text));
  }
  // The lengths 0, 1, 2, 3 and 5 cover each remainder of a division by three, and so each amount
  // of padding: 5 bytes become 8 characters, the last one "=".
  for (const std::string& bytes : {""s, "a"s, "ab"s, "abc"s, "\xFF\0\x80 x"s}) {
    std::string text;
    AppendBase64(bytes, text);
    EXPECT_EQ(0U, text.size() % 4);
    EXPECT_EQ(bytes, DecodeBase64(text));
  }
}

}  // namespace
}  // namespace trovelin
