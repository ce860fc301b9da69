// The readers of the prepare step, each fed its text whole and again one
// byte a block (every cut between two blocks): the CSV records, the vCard
// contacts, the encodings guessed and read, and the columns chosen.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "exports/address_value.h"
#include "exports/column_table.h"
#include "exports/csv_reader.h"
#include "exports/encoding_guess.h"
#include "exports/text_encoding.h"
#include "exports/vcard_reader.h"
#include "tests/support/small_blocks.h"

namespace trovelin {
namespace {

// The records as "line:field|field" each, then "damaged N" if it ends so.
std::vector<std::string> Records(std::string_view text, char separator, std::size_t block,
                                 CsvByteSorting sorting = CsvByteSorting::kFastest) {
  // The reader pulls its text through a block source, so the block size decides where the text is
  // cut while the expected records stay the same.
  SmallBlocks blocks(text, block);
  CsvReader reader(blocks, separator, sorting);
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
    // The bound is field_count and not the size of the vector, because one record object is passed
    // to each call and only the first field_count entries are the reader's answer for this record.
    for (std::size_t i = 0; i < record.field_count; ++i) {
      if (i > 0) line += '|';
      line += record.fields[i];
    }
    shown.push_back(line);
  }
  return shown;
}

// One text with the records expected from it. The vCard test further down uses the same struct
// with a separator of 0, which it never reads.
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
    // Blocks of one byte part each CR from its LF and each doubled quote from its twin, so the
    // reader has to remember its state from block to block. Blocks of two put the cuts elsewhere,
    // and 4096 holds each of these texts whole.
    for (const std::size_t block : {std::size_t{4096}, std::size_t{1}, std::size_t{2}}) {
      SCOPED_TRACE(std::string(c.what) + ", blocks of " + std::to_string(block));
      EXPECT_EQ(c.records, Records(c.text, c.separator, block));
    }
    SCOPED_TRACE(std::string(c.what) + ", bytes sorted one at a time");
    // The way bytes are sorted may change the speed but not the result, so the portable way has to
    // give the very records the fastest one gave above.
    EXPECT_EQ(c.records, Records(c.text, c.separator, 4096, CsvByteSorting::kPortable));
  }
}

TEST(CsvReaderTest, FieldsNotWantedAreCountedButNotKept) {
  StringBlocks blocks("aa,bb,cc\r\n");
  CsvReader reader(blocks, ',');
  // The flags go by column position, and a column beyond the end of the vector is not wanted: two
  // flags for three columns leave the third field empty. Unwanted fields keep their place, so "bb"
  // is still at index 1 and column numbers found in the header stay right.
  reader.SetWanted({false, true});
  CsvRecord record;
  ASSERT_EQ(CsvReader::Outcome::kRecord, reader.Next(record));
  ASSERT_EQ(3U, record.field_count);
  EXPECT_EQ("", record.fields[0]);
  EXPECT_EQ("bb", record.fields[1]);
  EXPECT_EQ("", record.fields[2]);
}

TEST(CsvReaderTest, AFieldLongerThanKeptIsCutToTheLongestKept) {
  // Ten bytes over the limit. The field is cut without an error, and the record still counts as a
  // good one.
  const std::string longer(kLongestKeptField + 10, 'x');
  const std::string kept(kLongestKeptField, 'x');
  // Unquoted and quoted, read whole in one block; with every field kept
  // and with the long one wanted among others; then a plain record.
  for (const std::string& field : {longer, "\"" + longer + "\""}) {
    // The short field after the long one and the second record show that the reader goes on to the
    // true end of the field after it stops keeping bytes. In the quoted form the closing quote
    // lies beyond the cut, and losing it would swallow the rest of the text.
    const std::string text = "a," + field + ",c\r\nd,e,f\r\n";
    // An empty vector means that all fields are wanted, the same as never calling SetWanted. With
    // {false, true} only the second is kept, so the third comes back empty.
    for (const std::vector<bool>& wanted : {std::vector<bool>{}, std::vector<bool>{false, true}}) {
      SCOPED_TRACE(std::to_string(field.size()) + " bytes, " +
                   (wanted.empty() ? "every field" : "the second"));
      StringBlocks blocks(text);
      CsvReader reader(blocks, ',');
      reader.SetWanted(wanted);
      CsvRecord record;
      ASSERT_EQ(CsvReader::Outcome::kRecord, reader.Next(record));
      ASSERT_EQ(3U, record.field_count);
      EXPECT_EQ(1U, record.line);
      EXPECT_EQ(kept, record.fields[1]);
      EXPECT_EQ(wanted.empty() ? "c" : "", record.fields[2]);
      ASSERT_EQ(CsvReader::Outcome::kRecord, reader.Next(record));
      EXPECT_EQ(2U, record.line);
      EXPECT_EQ("e", record.fields[1]);
      EXPECT_EQ(CsvReader::Outcome::kEnd, reader.Next(record));
    }
  }
}

// The same bytes serve two checks: which encoding is guessed, and what text comes out when they
// are read that way.
struct EncodingCase {
  const char* what;
  std::string bytes;
  TextEncoding encoding;
  std::string text;  // as UTF-8, the mark left out
};

TEST(TextEncodingTest, GuessAndReadEachEncoding) {
  // The UTF-16 texts are built with an explicit length because they hold zero bytes, at which a
  // plain literal would end. The surrogate pair is D83D DE00: 0x3D shifted left by ten is 0xF400,
  // plus 0x200 and 0x10000 gives U+1F600, four bytes in UTF-8.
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
      {"an overlong form is no UTF-8", "Ren\xC0\xAF", TextEncoding::kWindows1250,
       "Ren\xC5\x94\xC5\xBB"},
  };
  for (const EncodingCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The evidence has to look at the bytes before the guess is made, since GuessEncoding weighs
    // both the bytes and what was gathered from them.
    EncodingEvidence evidence;
    evidence.Look(c.bytes);
    const EncodingGuess guess = GuessEncoding(c.bytes, evidence);
    EXPECT_EQ(c.encoding, guess.encoding);
    for (const std::size_t block : {std::size_t{4096}, std::size_t{1}}) {
      TextDecoder decoder(guess.encoding);
      std::string text;
      // The mark belongs to the encoding and not to the text, so its bytes are skipped before
      // decoding: three for UTF-8, two for UTF-16 and none where there is no mark.
      const std::string_view rest = std::string_view(c.bytes).substr(guess.mark_bytes);
      // One byte at a time cuts inside UTF-8 sequences, inside UTF-16 units and between the halves
      // of a surrogate pair. The decoder must carry the begun letter over to the next call; a
      // fresh decoder for each block would lose it.
      for (std::size_t at = 0; at < rest.size(); at += block) {
        decoder.Decode(rest.substr(at, block), text);
      }
      // Finish comes after the last block, when a sequence still waiting for more bytes can no
      // longer be completed.
      decoder.Finish(text);
      EXPECT_EQ(c.text, text) << "blocks of " << block;
    }
  }
}

// What the guess reads `bytes` as.
std::string ReadAsGuessed(std::string_view bytes, EncodingGuess& guess) {
  EncodingEvidence evidence;
  evidence.Look(bytes);
  // The guess goes back through the parameter and replaces whatever the caller's object held, so
  // one object can serve several calls in a row.
  guess = GuessEncoding(bytes, evidence);
  TextDecoder decoder(guess.encoding);
  std::string text;
  decoder.Decode(bytes.substr(guess.mark_bytes), text);
  decoder.Finish(text);
  return text;
}

TEST(EncodingGuessTest, TheNamesOfEachCodePageAreReadRight) {
  struct Case {
    const char* code_page;
    std::string bytes;
    std::string text;  // as UTF-8
  };
  // Some literals are split because a hex escape takes in all hex digits that follow: \x8C
  // directly before "dipe" would read the d as part of the number. Some rows share their bytes,
  // such as Windows-1253 with ISO-8859-7 and Windows-1257 with ISO-8859-13, so no guess could name
  // both code pages of such a pair.
  const std::vector<Case> cases = {
      {"Windows-1252",
       "Ana\xEFs Lef\xE8vre, \x8C"
       "dipe K\xFChn, J\xFCrgen Wei\xDF",
       "Ana\xC3\xAFs Lef\xC3\xA8vre, \xC5\x92"
       "dipe K\xC3\xBChn, J\xC3\xBCrgen Wei\xC3\x9F"},
      {"ISO-8859-15",
       "\xA6\xE1rka \xB4\xE1kov\xE1, \xBC"
       "dipe Lef\xE8vre",
       "\xC5\xA0\xC3\xA1rka \xC5\xBD\xC3\xA1kov\xC3\xA1, \xC5\x92"
       "dipe Lef\xC3\xA8vre"},
      {"CP850", "\x90lodie Lef\x8Avre, Jos\x82 M\x81ller",
       "\xC3\x89lodie Lef\xC3\xA8vre, Jos\xC3\xA9 M\xC3\xBCller"},
      {"CP437",
       "J\x81rgen M\x81ller, \xA5"
       "and\xA3 Pe\xA4"
       "a",
       "J\xC3\xBCrgen M\xC3\xBCller, \xC3\x91"
       "and\xC3\xBA Pe\xC3\xB1"
       "a"},
      {"CP852", "\xE6\xA0rka \xAC\xA0kov\xA0, \x9Dukasz \xBD\xA2\x88\x86",
       "\xC5\xA0\xC3\xA1rka \xC4\x8C\xC3\xA1kov\xC3\xA1, \xC5\x81ukasz "
       "\xC5\xBB\xC3\xB3\xC5\x82\xC4\x87"},
      {"Windows-1250", "\xA3ukasz \xAF\xF3\xB3\xE6, \x8A\xE1rka \xC8\xE1kov\xE1",
       "\xC5\x81ukasz \xC5\xBB\xC3\xB3\xC5\x82\xC4\x87, \xC5\xA0\xC3\xA1rka "
       "\xC4\x8C\xC3\xA1kov\xC3\xA1"},
      {"ISO-8859-2", "\xA3ukasz \xAF\xF3\xB3\xE6, \xA9\xE1rka \xC8\xE1kov\xE1",
       "\xC5\x81ukasz \xC5\xBB\xC3\xB3\xC5\x82\xC4\x87, \xC5\xA0\xC3\xA1rka "
       "\xC4\x8C\xC3\xA1kov\xC3\xA1"},
      {"Windows-1251",
       "\xC8\xE2\xE0\xED\xEE\xE2 \xCF\xB8\xF2\xF0, \xCE\xEB\xE5\xED\xE0 "
       "\xD8\xE5\xE2\xF7\xE5\xED\xEA\xEE",
       "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2 \xD0\x9F\xD1\x91\xD1\x82\xD1\x80, "
       "\xD0\x9E\xD0\xBB\xD0\xB5\xD0\xBD\xD0\xB0 "
       "\xD0\xA8\xD0\xB5\xD0\xB2\xD1\x87\xD0\xB5\xD0\xBD\xD0\xBA\xD0\xBE"},
      {"KOI8-R",
       "\xE9\xD7\xC1\xCE\xCF\xD7 \xF0\xA3\xD4\xD2, \xE1\xCE\xCE\xC1 "
       "\xF3\xCD\xC9\xD2\xCE\xCF\xD7\xC1",
       "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2 \xD0\x9F\xD1\x91\xD1\x82\xD1\x80, "
       "\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0 "
       "\xD0\xA1\xD0\xBC\xD0\xB8\xD1\x80\xD0\xBD\xD0\xBE\xD0\xB2\xD0\xB0"},
      {"KOI8-U",
       "\xEF\xCC\xC5\xCE\xC1 \xFB\xC5\xD7\xDE\xC5\xCE\xCB\xCF, \xBD\xC1\xCC\xC9\xCE\xC1 "
       "\xB7\xD6\xC1\xCB",
       "\xD0\x9E\xD0\xBB\xD0\xB5\xD0\xBD\xD0\xB0 "
       "\xD0\xA8\xD0\xB5\xD0\xB2\xD1\x87\xD0\xB5\xD0\xBD\xD0\xBA\xD0\xBE, "
       "\xD2\x90\xD0\xB0\xD0\xBB\xD0\xB8\xD0\xBD\xD0\xB0 \xD0\x87\xD0\xB6\xD0\xB0\xD0\xBA"},
      {"CP866",
       "\x88\xA2\xA0\xAD\xAE\xA2 \x8F\xF1\xE2\xE0, \x80\xAD\xAD\xA0 "
       "\x91\xAC\xA8\xE0\xAD\xAE\xA2\xA0",
       "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2 \xD0\x9F\xD1\x91\xD1\x82\xD1\x80, "
       "\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0 "
       "\xD0\xA1\xD0\xBC\xD0\xB8\xD1\x80\xD0\xBD\xD0\xBE\xD0\xB2\xD0\xB0"},
      {"ISO-8859-5",
       "\xB8\xD2\xD0\xDD\xDE\xD2 \xBF\xF1\xE2\xE0, \xB0\xDD\xDD\xD0 "
       "\xC1\xDC\xD8\xE0\xDD\xDE\xD2\xD0",
       "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2 \xD0\x9F\xD1\x91\xD1\x82\xD1\x80, "
       "\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0 "
       "\xD0\xA1\xD0\xBC\xD0\xB8\xD1\x80\xD0\xBD\xD0\xBE\xD0\xB2\xD0\xB0"},
      {"Mac Roman", "J\x9Frgen D\x9Fr, Ana\x95s Lef\x8Fvre",
       "J\xC3\xBCrgen D\xC3\xBCr, Ana\xC3\xAFs Lef\xC3\xA8vre"},
      {"Windows-1253",
       "\xC3\xE9\xFE\xF1\xE3\xEF\xF2 \xD0\xE1\xF0\xE1\xE4\xFC\xF0\xEF\xF5\xEB\xEF\xF2",
       "\xCE\x93\xCE\xB9\xCF\x8E\xCF\x81\xCE\xB3\xCE\xBF\xCF\x82 "
       "\xCE\xA0\xCE\xB1\xCF\x80\xCE\xB1\xCE\xB4\xCF\x8C\xCF\x80\xCE\xBF\xCF\x85\xCE\xBB\xCE\xBF"
       "\xCF\x82"},
      {"ISO-8859-7",
       "\xC3\xE9\xFE\xF1\xE3\xEF\xF2 \xD0\xE1\xF0\xE1\xE4\xFC\xF0\xEF\xF5\xEB\xEF\xF2",
       "\xCE\x93\xCE\xB9\xCF\x8E\xCF\x81\xCE\xB3\xCE\xBF\xCF\x82 "
       "\xCE\xA0\xCE\xB1\xCF\x80\xCE\xB1\xCE\xB4\xCF\x8C\xCF\x80\xCE\xBF\xCF\x85\xCE\xBB\xCE\xBF"
       "\xCF\x82"},
      {"Windows-1257", "J\xFBrat\xEB Kazlauskien\xEB, Andris B\xE7rzi\xF2\xF0",
       "J\xC5\xABrat\xC4\x97 Kazlauskien\xC4\x97, Andris B\xC4\x93rzi\xC5\x86\xC5\xA1"},
      {"ISO-8859-13", "J\xFBrat\xEB Kazlauskien\xEB, Andris B\xE7rzi\xF2\xF0",
       "J\xC5\xABrat\xC4\x97 Kazlauskien\xC4\x97, Andris B\xC4\x93rzi\xC5\x86\xC5\xA1"},
      {"ISO-8859-4", "J\xFErat\xEC Kazlauskien\xEC, Andris B\xBArzi\xF1\xB9",
       "J\xC5\xABrat\xC4\x97 Kazlauskien\xC4\x97, Andris B\xC4\x93rzi\xC5\x86\xC5\xA1"},
      {"ISO-8859-10", "Gu\xF0r\xFAn \xDE\xF3rsd\xF3ttir",
       "Gu\xC3\xB0r\xC3\xBAn \xC3\x9E\xC3\xB3rsd\xC3\xB3ttir"},
      {"ISO-8859-1", "S\xF8ren \xC6r\xF8, Gu\xF0r\xFAn",
       "S\xC3\xB8ren \xC3\x86r\xC3\xB8, Gu\xC3\xB0r\xC3\xBAn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code_page);
    // In a list as the exports write them: a header, the names, addresses.
    const std::string bytes = "Name;E-mail\r\n" + c.bytes + ";a@x.org\r\n";
    // The header, separator and address are ASCII, which reads the same in these code pages, so
    // only the names can make the two texts differ.
    const std::string right = "Name;E-mail\r\n" + c.text + ";a@x.org\r\n";
    EncodingGuess guess;
    const std::string text = ReadAsGuessed(bytes, guess);
    // The text is compared and not the name of the encoding. A guess of a sister code page that
    // gives the same letters is as good as the one in the table, and needs no runner-up.
    if (text == right) continue;
    // Read otherwise only in a close call, whose runner-up reads it right.
    ASSERT_TRUE(guess.runner_up) << "read as " << EncodingName(guess.encoding) << ": " << text;
    // The runner-up reads the bytes from their very start; they begin with the ASCII header, so
    // there is no mark to skip.
    TextDecoder decoder(*guess.runner_up);
    std::string other;
    decoder.Decode(bytes, other);
    EXPECT_EQ(right, other) << "read as " << EncodingName(guess.encoding) << ", runner-up "
                            << EncodingName(*guess.runner_up);
  }
}

// The code pages whose letters alone do not tell them from others (the
// letters of each are letters of another too): the guess may read them
// otherwise, and then says so.
TEST(EncodingGuessTest, CodePagesThatLettersDoNotTellApartAreSaidAsACloseCall) {
  // Windows-1254 and ISO-8859-9 have the same bytes here, and so do Windows-1255 and ISO-8859-8.
  // The guess is the same for equal bytes, so in each of these pairs at least one row is read
  // under another name and has to go through the check for a runner-up.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"Windows-1254",
       "Ay\xFE"
       "e Y\xFDlmaz, \xC7"
       "a\xF0r\xFD \xD6zt\xFCrk"},
      {"ISO-8859-9",
       "Ay\xFE"
       "e Y\xFDlmaz, \xC7"
       "a\xF0r\xFD \xD6zt\xFCrk"},
      {"Windows-1255", "\xE3\xE5\xE3 \xEB\xE4\xEF"},
      {"ISO-8859-8", "\xE3\xE5\xE3 \xEB\xE4\xEF"},
      {"Windows-1256", "\xE3\xCD\xE3\xCF \xDA\xE1\xED"},
      {"ISO-8859-6", "\xE5\xCD\xE5\xCF \xD9\xE4\xEA"},
      {"ISO-8859-16",
       "\xAAtefan \xDE"
       "epe\xBA, Ana Mure\xBA"
       "an"},
      {"ISO-8859-3",
       "\xD5or\xF5 Bor\xF5, \xA1"
       "asan \xC5"
       "assar"},
      {"ISO-8859-14", "Si\xF4n \xD0yn, \xA8il Jones"},
      {"Windows-1258", "L\xEA V\xE3n \xD0\xE3ng"},
      {"ISO-8859-11", "\xCA\xC1\xAA\xD2\xC2 \xE3\xA8\xB4\xD5"},
  };
  for (const auto& [code_page, name] : cases) {
    SCOPED_TRACE(code_page);
    const std::string bytes = "Name;E-mail\r\n" + name + ";a@x.org\r\n";
    EncodingGuess guess;
    ReadAsGuessed(bytes, guess);
    // A guess that names the expected code page passes with or without a runner-up. Any other
    // guess passes only if it admits to a close call; which code page the runner-up is does not
    // matter here.
    if (EncodingName(guess.encoding) != code_page) {
      EXPECT_TRUE(guess.runner_up) << "read as " << EncodingName(guess.encoding);
    }
  }
}

TEST(EncodingGuessTest, ACloseCallNamesTheRunnerUpAndTheNamesItReadsDifferently) {
  // A French DOS list whose only accented letter is \xC3\xA8 (0x8A): the
  // Mac Roman reading, \xC3\xA4, is as plausible a letter.
  const std::string close = "Nom;Courriel\r\nLef\x8Avre;l@x.fr\r\nBr\x8Ave;b@x.fr\r\n";
  EncodingGuess guess;
  ReadAsGuessed(close, guess);
  EXPECT_EQ(TextEncoding::kCp850, guess.encoding);
  // This must stop the test when there is no runner-up, because the note below dereferences it.
  ASSERT_EQ(TextEncoding::kMacRoman, guess.runner_up);
  // Each pair in the note shows the name as the guess reads it, then as the runner-up does. The
  // encoding appears in two spellings: "Mac Roman" for the reader, and "MAC-ROMAN" as the option
  // takes it, so the advice can be typed as it stands.
  EXPECT_EQ(
      "read as CP850; Mac Roman reads 2 names differently: Lef\xC3\xA8vre/Lef\xC3\xA4vre, "
      "Br\xC3\xA8ve/Br\xC3\xA4ve; if Mac Roman is right, prepare again with "
      "--input-encoding=MAC-ROMAN",
      CloseCallNote(close, guess.encoding, *guess.runner_up));
  // Many names with \xC3\xA8, and \xC3\xA9 (0x82) that Windows-1252 reads as
  // a low quote inside a word: no close call.
  std::string clear = "Nom;Courriel\r\n";
  // Twelve rounds give 24 contacts, half with the ambiguous byte and half with the telling one,
  // enough evidence to settle the matter.
  for (int i = 0; i < 12; ++i)
    clear +=
        "Lef\x8Avre;l@x.fr\r\nRen\x82"
        "e;r@x.fr\r\n";
  ReadAsGuessed(clear, guess);
  EXPECT_EQ(TextEncoding::kCp850, guess.encoding);
  // The same object held Mac Roman as its runner-up after the first call, so this also shows that
  // a later guess clears the old one.
  EXPECT_FALSE(guess.runner_up);
  // Plain ASCII is UTF-8, and no call at all.
  ReadAsGuessed("Name,Email\r\nAnn,a@x.org\r\n", guess);
  EXPECT_EQ(TextEncoding::kUtf8, guess.encoding);
  EXPECT_FALSE(guess.runner_up);
}

TEST(TextEncodingTest, EveryCodePageWritesBackEveryLetterItReads) {
  // The code pages are reached by counting up from kIso8859_1, which needs their enumerators to
  // stand together in one run of kCodePageCount values. An encoding of another kind placed among
  // them would break the cast.
  for (std::size_t i = 0; i < kCodePageCount; ++i) {
    const auto encoding =
        static_cast<TextEncoding>(static_cast<std::size_t>(TextEncoding::kIso8859_1) + i);
    SCOPED_TRACE(EncodingName(encoding));
    // An encoding has two names, one for options and one for messages, and both must lead back to
    // it. The advice in a close call relies on the first.
    ASSERT_EQ(encoding, EncodingByName(EncodingOption(encoding)));
    ASSERT_EQ(encoding, EncodingByName(EncodingName(encoding)));
    for (unsigned byte = 0; byte < 256; ++byte) {
      const std::string one(1, static_cast<char>(byte));
      std::string text;
      // A new decoder for each byte, so that nothing from one byte can colour the reading of the
      // next.
      TextDecoder decoder(encoding);
      decoder.Decode(one, text);
      std::string back;
      const std::size_t lacking = EncodeText(text, encoding, back);
      // The table covers only the upper half of a code page, indexed by the low seven bits, and
      // 0xFFFD there marks a byte without a letter. The test for 0x80 is needed because 0x41 and
      // 0xC1 share the index 0x41: without it an ASCII byte would be judged by the entry of its
      // upper twin.
      if (CodePageOf(encoding)->letters[byte & 0x7F] == 0xFFFD && byte >= 0x80) {
        // A byte without a letter reads as U+FFFD, which is EF BF BD in UTF-8. The code page
        // cannot write that back, so the encoder counts one letter lacking.
        EXPECT_EQ("\xEF\xBF\xBD", text) << byte;
        EXPECT_EQ(1U, lacking) << byte;
      } else {
        EXPECT_EQ(one, back) << byte;
      }
    }
  }
}

TEST(TextEncodingTest, EvidenceLooksAcrossBlocks) {
  // The lead byte C3 ends one block and its continuation AB opens the next. Evidence that judged
  // each block by itself would reject both halves.
  EncodingEvidence split;
  split.Look("a\xC3");
  split.Look(
      "\xAB"
      "b");
  EXPECT_TRUE(split.IsUtf8());
  EncodingEvidence broken;
  // Here the next block brings an ASCII letter where a continuation byte is due, so the begun
  // sequence counts against UTF-8 although the cut falls in the same place.
  broken.Look("a\xC3");
  broken.Look("b");
  EXPECT_FALSE(broken.IsUtf8());
  // A folded line may cut a sequence: a line end, then a blank.
  for (const std::string_view folded : {"J\xC3\r\n \xBC", "J\xC3\n\t\xBC", "J\xE2\x82\r\n \xAC"}) {
    // The folds differ in line end and in blank, and the last one cuts a three-byte sequence after
    // its second byte. A vCard folded by byte count would otherwise be taken for a code page
    // because of a single cut letter.
    EncodingEvidence evidence;
    evidence.Look(folded);
    EXPECT_TRUE(evidence.IsUtf8()) << folded;
  }
  // Without a blank after the line end this is no fold but a new line, so C3 stands without its
  // continuation and the text is not UTF-8.
  EncodingEvidence unfolded;
  unfolded.Look("J\xC3\r\nx\xBC");
  EXPECT_FALSE(unfolded.IsUtf8());
}

// The edges of UTF-8: the guess takes for UTF-8 only what is, and a
// decoder reading UTF-8 passes on only what is (the rest it reads as
// letters of a code page).
TEST(TextEncodingTest, TheEdgesOfUtf8) {
  struct Case {
    const char* what;
    std::string bytes;
    bool is_utf8;
  };
  // The cases stand in pairs on the two sides of a limit. C2 80 is U+0080, the first letter that
  // needs two bytes, while C1 BF would spell U+007F, which fits in one. ED 9F BF is U+D7FF and ED
  // A0 80 would be U+D800. F0 90 80 80 is U+10000, while F0 8F BF BF would be U+FFFF, which fits
  // in three.
  const std::vector<Case> cases = {
      {"the lowest two-byte form", "\xC2\x80", true},
      {"an overlong two-byte form", "\xC1\xBF", false},
      {"the lowest three-byte form", "\xE0\xA0\x80", true},
      {"an overlong three-byte form", "\xE0\x80\xAF", false},
      {"the last letter before the surrogates", "\xED\x9F\xBF", true},
      {"the first surrogate", "\xED\xA0\x80", false},
      {"the last surrogate", "\xED\xBF\xBF", false},
      {"the first letter after the surrogates", "\xEE\x80\x80", true},
      {"the lowest four-byte form", "\xF0\x90\x80\x80", true},
      {"an overlong four-byte form", "\xF0\x8F\xBF\xBF", false},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", true},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
      {"a lead byte beyond F4", "\xF5\x80\x80\x80", false},
      {"a continuation byte alone", "\x80", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // ASCII on both sides puts the sequence in the middle of a word, so a wrong length would also
    // misread the letter after it.
    const std::string bytes = "Ren" + c.bytes + "e";
    EncodingEvidence evidence;
    evidence.Look(bytes);
    EXPECT_EQ(c.is_utf8, evidence.IsUtf8());
    // The evidence, which works block by block, and the check of a whole string must agree on the
    // same edges, or a text could pass one and fail the other.
    EXPECT_EQ(c.is_utf8, IsWholeUtf8(bytes));
    TextDecoder decoder(TextEncoding::kUtf8);
    std::string text;
    decoder.Decode(bytes, text);
    decoder.Finish(text);
    // Valid bytes come through unchanged. For the others the decoder has to write something else,
    // so equality itself tells whether they were passed on; what they become is not checked here.
    EXPECT_EQ(c.is_utf8, text == bytes) << "read as UTF-8: " << text;
  }
}

TEST(TextEncodingTest, CodePagesWriteWhatTheyHaveAndAQuestionMarkForTheRest) {
  struct Case {
    TextEncoding encoding;
    std::string text;
    std::string bytes;
    std::size_t lacking;
  };
  // The number is that of letters lacking, not of bytes: CP437 has neither of the two letters in
  // its row that turn into '?', four bytes in UTF-8, and the count is 2. A letter the page does
  // have is still written after a lacking one. UTF-8 can write them all, so its text is copied and
  // the count is 0.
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
    // The result comes in two parts: the bytes go to the string passed in, and the count of
    // letters replaced is returned.
    EXPECT_EQ(c.lacking, EncodeText(c.text, c.encoding, bytes));
    EXPECT_EQ(c.bytes, bytes);
  }
}

// The contacts as "line:name<address,address>", then "damaged N".
std::vector<std::string> Cards(std::string_view text, std::size_t block,
                               std::optional<TextEncoding> file_bytes = TextEncoding::kUtf8) {
  // Built like the helper for CSV records, so that the vCard cases can be cut into blocks in the
  // same way. The encoding passed on is that of the file's bytes; an empty one says the text has
  // been turned into UTF-8 before.
  SmallBlocks blocks(text, block);
  VcardReader reader(blocks, file_bytes);
  ContactRecord contact;
  std::vector<std::string> shown;
  for (;;) {
    const ContactSource::Outcome outcome = reader.Next(contact);
    if (outcome == ContactSource::Outcome::kEnd) break;
    // For a card that never ends, the line is that of its BEGIN, and what was read of it is not
    // shown.
    if (outcome == ContactSource::Outcome::kDamaged) {
      shown.push_back("damaged " + std::to_string(contact.line));
      break;
    }
    std::string line = std::to_string(contact.line) + ":" +
                       (contact.kind == ContactRecord::Kind::kGroup ? "group " : "") +
                       contact.name + "<";
    // The addresses are shown in the order the reader gives them, so a case also fails when a
    // preferred address does not come first.
    for (std::size_t i = 0; i < contact.addresses.size(); ++i) {
      line += (i > 0 ? "," : "") + contact.addresses[i];
    }
    // Values that are no address follow with their own words in front, so a case can tell a value
    // that was set aside from one that was dropped.
    for (const std::string& value : contact.not_addresses) line += " no address " + value;
    shown.push_back(line + ">");
  }
  return shown;
}

TEST(VcardReaderTest, NamesAndAddressesOfEachVersion) {
  const std::vector<CsvCase> cases = {
      {"3.0, FN and TYPE=pref",
       "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Lee\r\nEMAIL;TYPE=INTERNET:a@x.org\r\n"
       "EMAIL;TYPE=INTERNET,pref:b@x.org\r\nEND:VCARD\r\n",
       0,
       {"1:Ann Lee<b@x.org,a@x.org>"}},
      {"2.1, N, PREF and quoted-printable with a soft break and a charset",
       "BEGIN:VCARD\nVERSION:2.1\nN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;J=\n"
       "=FCrgen;;;\nEMAIL;INTERNET:j@x.org\nEMAIL;INTERNET;PREF:p@x.org\nEND:VCARD\n",
       0,
       {"1:J\xC3\xBCrgen M\xC3\xBCller<p@x.org,j@x.org>"}},
      {"2.1 quoted-printable in UTF-8, the bare word",
       "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;CHARSET=UTF-8;QUOTED-PRINTABLE:Zo=C3=AB\r\n"
       "EMAIL:z@x.org\r\nEND:VCARD\r\n",
       0,
       {"1:Zo\xC3\xAB<z@x.org>"}},
      {"4.0, PREF=n, groups, folding, escapes",
       "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Lee\\, Ann\\nJr\r\nitem1.EMAIL;PREF=2:two@x.org\r\n"
       "item2.EMAIL;PREF=1:on\r\n e@x.org\r\nEND:VCARD\r\n",
       0,
       {"1:Lee, Ann Jr<one@x.org,two@x.org>"}},
      {"N with additional names, then ORG",
       "BEGIN:VCARD\nN:Family;Given;Middle;Dr.;\nEMAIL:g@x.org\nEND:VCARD\n"
       "BEGIN:VCARD\nORG:Nordlicht Verlag;Lektorat\nEMAIL:n@x.org\nEND:VCARD\n",
       0,
       {"1:Given Middle Family<g@x.org>", "5:Nordlicht Verlag<n@x.org>"}},
      {"many cards, CR alone, one without an address",
       "BEGIN:VCARD\rFN:A\rEMAIL:a@x.org\rEND:VCARD\rBEGIN:VCARD\rFN:B\rEND:VCARD\r",
       0,
       {"1:A<a@x.org>", "5:B<>"}},
      {"folding by a tab as by a blank",
       "BEGIN:VCARD\r\nFN:Ann\r\n\t Lee\r\nEMAIL:a@\r\n\tx.org\r\nEND:VCARD\r\n",
       0,
       {"1:Ann Lee<a@x.org>"}},
      {"a nested AGENT card passed over, its lines counted",
       "BEGIN:VCARD\nVERSION:2.1\nFN:Boss\nAGENT:\nBEGIN:VCARD\nFN:Helper\nEMAIL:h@x.org\n"
       "END:VCARD\nEMAIL:b@x.org\nEND:VCARD\nBEGIN:VCARD\nFN:Next\nEMAIL:n@x.org\nEND:VCARD\n",
       0,
       {"1:Boss<b@x.org>", "11:Next<n@x.org>"}},
      {"a card without its end",
       "BEGIN:VCARD\nFN:A\nEMAIL:a@x.org\nEND:VCARD\nBEGIN:VCARD\nFN:B\n",
       0,
       {"1:A<a@x.org>", "damaged 5"}},
  };
  for (const CsvCase& c : cases) {
    // Blocks of one byte part a line end from the blank that marks a fold, and cut the
    // quoted-printable escapes and the BEGIN and END words.
    for (const std::size_t block : {std::size_t{4096}, std::size_t{1}}) {
      SCOPED_TRACE(std::string(c.what) + ", blocks of " + std::to_string(block));
      EXPECT_EQ(c.records, Cards(c.text, block));
    }
  }
}

TEST(VcardReaderTest, EachValueIsReadOnceInItsOwnCharset) {
  // Unlike the cases above, these also choose how the file's bytes are to be read, since the
  // outcome depends on that together with each value's CHARSET.
  struct Case {
    const char* what;
    std::string text;
    std::optional<TextEncoding> file_bytes;  // nothing: text read already
    std::vector<std::string> cards;
  };
  // A CHARSET rules its own value only: the next card, without one, is read in the file's
  // encoding. The folded case is UTF-8 in a file guessed Windows-1252; its fold is undone before
  // the letters are read, and a value that is whole UTF-8 is kept as such. In text read already,
  // obeying the CHARSET would turn the two bytes of one letter into two letters.
  const std::vector<Case> cases = {
      {"raw Windows-1252 labelled so, in a file guessed Windows-1252",
       "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;CHARSET=Windows-1252:J\xFCrgen\r\nEMAIL:j@x.de\r\n"
       "END:VCARD\r\n",
       TextEncoding::kWindows1252,
       {"1:J\xC3\xBCrgen<j@x.de>"}},
      {"a CHARSET other than the file's guess",
       "BEGIN:VCARD\r\nFN;CHARSET=ISO-8859-2:\xA9\xE1rka\r\nEMAIL:s@x.cz\r\nEND:VCARD\r\n"
       "BEGIN:VCARD\r\nFN:Zo\xEB\r\nEMAIL:z@x.nl\r\nEND:VCARD\r\n",
       TextEncoding::kWindows1252,
       {"1:\xC5\xA0\xC3\xA1rka<s@x.cz>", "5:Zo\xC3\xAB<z@x.nl>"}},
      {"a line folded inside a UTF-8 letter",
       "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:J\xC3\r\n \xBCrgen M\xC3\xBC\r\n\tller\r\n"
       "EMAIL:j@x.de\r\nEND:VCARD\r\n",
       TextEncoding::kWindows1252,
       {"1:J\xC3\xBCrgen M\xC3\xBCller<j@x.de>"}},
      {"text read already (UTF-16): its CHARSET reads nothing again",
       "BEGIN:VCARD\r\nFN;CHARSET=Windows-1252:J\xC3\xBCrgen\r\nEMAIL:j@x.de\r\nEND:VCARD\r\n",
       std::nullopt,
       {"1:J\xC3\xBCrgen<j@x.de>"}},
      {"group cards of 4.0 and of a groupware server, MAILTO:",
       "BEGIN:VCARD\r\nKIND:group\r\nFN:Team\r\nEMAIL:team@x.org\r\nEND:VCARD\r\n"
       "BEGIN:VCARD\r\nX-ADDRESSBOOKSERVER-KIND:group\r\nFN:Club\r\nEND:VCARD\r\n"
       "BEGIN:VCARD\r\nFN:Ann\r\nEMAIL;TYPE=INTERNET:MAILTO:ann@x.org\r\nEND:VCARD\r\n",
       TextEncoding::kUtf8,
       {"1:group Team<team@x.org>", "6:group Club<>", "10:Ann<ann@x.org>"}},
      {"escapes undone, a value that is no address kept apart",
       "BEGIN:VCARD\r\nFN:Pat \\, Comma\\;x\r\nEMAIL:pat(at)x.org\r\nEMAIL:p@x.org\r\n"
       "END:VCARD\r\n",
       TextEncoding::kUtf8,
       {"1:Pat , Comma;x<p@x.org no address pat(at)x.org>"}},
  };
  for (const Case& c : cases) {
    for (const std::size_t block : {std::size_t{4096}, std::size_t{1}}) {
      SCOPED_TRACE(std::string(c.what) + ", blocks of " + std::to_string(block));
      // One-byte blocks matter here for the fold inside a letter, where the line end, the blank
      // and both halves of the letter arrive separately.
      EXPECT_EQ(c.cards, Cards(c.text, block, c.file_bytes));
    }
  }
}

// Builds a record as the CSV reader would hand it over, so the column tests need no text to parse.
// The same helper makes headers and data rows.
CsvRecord RecordOf(std::vector<std::string> fields) {
  CsvRecord record;
  // The count is taken before the move, because a moved-from vector no longer promises to hold its
  // old size.
  record.field_count = fields.size();
  record.fields = std::move(fields);
  return record;
}

TEST(ColumnTableTest, HeadersInTheirNormalForm) {
  struct Case {
    std::string header;
    std::string letters;
    int rank;
  };
  // The normal form keeps only plain lower-case letters. Blanks, hyphens and colons go, accents
  // are taken off, and some letters become two, as in "strasse". The number is lifted out wherever
  // it stands and becomes the rank, with 12 read as one number and 0 meaning none. A header in
  // Cyrillic leaves nothing, and so cannot match a known word.
  const std::vector<Case> cases = {
      {"E-mail 2 Address", "emailaddress", 2},
      {"  E-MAIL   ADDRESS ", "emailaddress", 0},
      {"Prim\xC3\xA4re E-Mail-Adresse", "primareemailadresse", 0},
      {"E-Mail 2: Adresse", "emailadresse", 2},
      {"Organization 1 - Name", "organizationname", 1},
      {"P\xC5\x99\xC3\xADjmen\xC3\xAD", "prijmeni", 0},
      {"Imi\xC4\x99", "imie", 0},
      {"Stra\xC3\x9F"
       "e",
       "strasse", 0},
      {"Pr\xC3\xA6"
       "fix \xC3\x98l",
       "praefixol", 0},
      {"Alternate Email 12", "alternateemail", 12},
      {"\xD0\x98\xD0\xBC\xD1\x8F", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    const NormalHeader normal = NormalizeHeader(c.header);
    EXPECT_EQ(c.letters, normal.letters);
    EXPECT_EQ(c.rank, normal.rank);
  }
}

TEST(ColumnTableTest, TheRoleOfTheHeadersOfEachLanguage) {
  using R = ColumnRole;
  // The rank tells columns of the same role apart, and orders the e-mail columns later on.
  struct Case {
    std::string header;
    std::optional<R> role;  // nothing: not known
    int rank;
  };
  // The rank here is not the bare number of the header. One without a number gets 1, and an
  // alternate or secondary address starts at 2, so "Alternate Email 1" comes after the primary
  // column. A match takes the whole normal form: "Weitere Vornamen" is known and "Vornamen" is
  // not, and a header is not taken for an address just because it contains that word.
  const std::vector<Case> cases = {
      // English
      {"Display Name", R::kDisplay, 1},
      {"Given Name", R::kGiven, 1},
      {"Additional Name", R::kMiddle, 1},
      {"Surname", R::kFamily, 1},
      {"Nickname", R::kNickname, 1},
      {"Organization 1 - Name", R::kOrganisation, 1},
      {"E-mail 3 Address", R::kEmail, 3},
      {"E-mail 1 - Value", R::kEmail, 1},
      {"Alternate Email 1", R::kEmail, 2},
      {"Secondary Email", R::kEmail, 2},
      {"E-mail 2 Type", R::kEmailType, 2},
      {"E-mail Display Name", R::kEmailDisplay, 1},
      // German
      {"Anzeigename", R::kDisplay, 1},
      {"Vorname", R::kGiven, 1},
      {"Weitere Vornamen", R::kMiddle, 1},
      {"Nachname", R::kFamily, 1},
      {"Firma", R::kOrganisation, 1},
      {"Prim\xC3\xA4re E-Mail-Adresse", R::kEmail, 1},
      {"E-Mail 2: Adresse", R::kEmail, 2},
      {"E-Mail-Typ", R::kEmailType, 1},
      // French
      {"Pr\xC3\xA9nom", R::kGiven, 1},
      {"Nom de famille", R::kFamily, 1},
      {"Nom", R::kDisplay, 1},
      {"Soci\xC3\xA9t\xC3\xA9", R::kOrganisation, 1},
      {"Adresse e-mail", R::kEmail, 1},
      {"Adresse de messagerie 2", R::kEmail, 2},
      {"Courriel", R::kEmail, 1},
      // Spanish
      {"Nombre", R::kGiven, 1},
      {"Apellidos", R::kFamily, 1},
      {"Direcci\xC3\xB3n de correo electr\xC3\xB3nico", R::kEmail, 1},
      {"Correo electronico", R::kEmail, 1},
      // Italian
      {"Nome", R::kGiven, 1},
      {"Cognome", R::kFamily, 1},
      {"Indirizzo posta elettronica 2", R::kEmail, 2},
      // Dutch
      {"Voornaam", R::kGiven, 1},
      {"Tussenvoegsel", R::kMiddle, 1},
      {"Achternaam", R::kFamily, 1},
      {"E-mailadres", R::kEmail, 1},
      {"Naam", R::kDisplay, 1},
      // Portuguese
      {"Sobrenome", R::kFamily, 1},
      {"Endere\xC3\xA7o de e-mail", R::kEmail, 1},
      // Swedish
      {"F\xC3\xB6rnamn", R::kGiven, 1},
      {"Efternamn", R::kFamily, 1},
      {"E-postadress", R::kEmail, 1},
      // Danish
      {"Fornavn", R::kGiven, 1},
      {"Efternavn", R::kFamily, 1},
      {"E-mail-adresse", R::kEmail, 1},
      // Norwegian
      {"Etternavn", R::kFamily, 1},
      {"E-postadresse", R::kEmail, 1},
      // Finnish
      {"Etunimi", R::kGiven, 1},
      {"Sukunimi", R::kFamily, 1},
      {"S\xC3\xA4hk\xC3\xB6postiosoite", R::kEmail, 1},
      // Polish
      {"Imi\xC4\x99", R::kGiven, 1},
      {"Nazwisko", R::kFamily, 1},
      {"Adres e-mail", R::kEmail, 1},
      // Czech
      {"Jm\xC3\xA9no", R::kGiven, 1},
      {"P\xC5\x99\xC3\xADjmen\xC3\xAD", R::kFamily, 1},
      {"E-mailov\xC3\xA1 adresa", R::kEmail, 1},
      // Not known: never a part of the words.
      {"E-mail 1 - Label", std::nullopt, 0},
      {"Mailing Address", std::nullopt, 0},
      {"Home Address", std::nullopt, 0},
      {"Vornamen", std::nullopt, 0},
      {"Name Suffix", std::nullopt, 0},
      {"Notes", std::nullopt, 0},
      {"", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    const std::optional<KnownHeader> known = RoleOfHeader(c.header);
    // Both sides must agree on whether the header is known before either is looked into. After
    // that an unknown header has nothing more to compare, and the loop goes on.
    ASSERT_EQ(c.role.has_value(), known.has_value());
    if (!known) continue;
    EXPECT_EQ(*c.role, known->role);
    EXPECT_EQ(c.rank, known->rank);
  }
}

TEST(ColumnTableTest, NameAndAddressesByTheHeaders) {
  // A header row and a data row together with the choice made by hand; an empty request leaves the
  // choice to the headers.
  struct Case {
    const char* what;
    std::vector<std::string> header;
    std::vector<std::string> record;
    ColumnRequest request;
    std::string name;
    std::vector<std::string> addresses;
    std::vector<std::string> not_addresses;
  };
  const std::vector<Case> cases = {
      {"display name first",
       {"First Name", "Last Name", "Display Name", "Primary Email"},
       {"Ann", "Lee", "Annie", "a@x.org"},
       {},
       "Annie",
       {"a@x.org"},
       {}},
      {"given, middle and family when no display name",
       {"Given Name", "Additional Name", "Family Name", "Name", "E-mail 1 - Type",
        "E-mail 1 - Value"},
       {" Ann ", "B.", "Lee", "", "* home", "a@x.org ::: b@x.org"},
       {},
       "Ann B. Lee",
       {"a@x.org", "b@x.org"},
       {}},
      {"a bare Name beside a given name is the family name",
       {"Name", "Vorname", "E-Mail"},
       {"M\xC3\xBCller", "J\xC3\xBCrgen", "j@x.de"},
       {},
       "J\xC3\xBCrgen M\xC3\xBCller",
       {"j@x.de"},
       {}},
      {"French: Nom beside Pr\xC3\xA9nom",
       {"Nom", "Pr\xC3\xA9nom", "Adresse e-mail"},
       {"Lef\xC3\xA8vre", "Ana\xC3\xAFs", "a@x.fr"},
       {},
       "Ana\xC3\xAFs Lef\xC3\xA8vre",
       {"a@x.fr"},
       {}},
      {"the nickname, then the organisation",
       {"company", "Spitzname", "EMAIL ADDRESS"},
       {"Nordlicht", "", "n@x.org"},
       {},
       "Nordlicht",
       {"n@x.org"},
       {}},
      {"the e-mail columns by rank; a value that is no address passed over",
       {"E-mail 3 Address", "Name", "E-mail 2 Address", "E-mail Address"},
       {"three@x.org", "N", "two@x.org", "n/a"},
       {},
       "N",
       {"two@x.org", "three@x.org"},
       {"n/a"}},
      {"an Exchange account: the path, and a value whose type is EX, passed over",
       {"First Name", "E-mail Address", "E-mail Type", "E-mail 2 Address", "E-mail 2 Type",
        "E-mail 3 Address", "E-mail 3 Type"},
       {"Ola", "/o=ExchangeLabs/ou=Exchange Administrative Group/cn=Recipients/cn=ola", "EX",
        "ola.kind@x.no", "SMTP", "x@y.org", "EX"},
       {},
       "Ola",
       {"ola.kind@x.no"},
       {"/o=ExchangeLabs/ou=Exchange Administrative Group/cn=Recipients/cn=ola", "x@y.org"}},
      {"Name <addr> in the e-mail field gives the name",
       {"Email"},
       {"\"Lee, Ann\" <ann@x.org>"},
       {},
       "",
       {"ann@x.org"},
       {}},
      {"the e-mail display name for a contact without a name",
       {"E-mail Address", "E-mail Display Name"},
       {"b@x.org", "Bea Kuhn (b@x.org)"},
       {},
       "Bea Kuhn",
       {"b@x.org"},
       {}},
      {"the field clean-up",
       {"Name", "Email"},
       {"\tAnn\r\nLee\x1A ", std::string(" a@x.org\0", 9)},
       {},
       "Ann  Lee",
       {"a@x.org"},
       {}},
      {"chosen by hand: two name columns joined, and a number",
       {"Wer", "Nom", "Post", "Email"},
       {"Ann", "Lee", "a@x.org", "not@x.org"},
       {.name_columns = {"wer", "NOM"}, .email_column = "3"},
       "Ann Lee",
       {"a@x.org"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The columns are chosen from the header alone, and the choice is then applied to a data row
    // by position. A row is therefore read rightly only with the choice made from its own file's
    // header.
    const ColumnChoice choice = ChooseColumns(RecordOf(c.header), c.request);
    ContactRecord contact;
    ReadContact(RecordOf(c.record), choice, contact);
    EXPECT_EQ(c.name, contact.name);
    EXPECT_EQ(c.addresses, contact.addresses);
    // Checked besides the addresses, so that a value the reader passes over is shown to be
    // reported and not lost.
    EXPECT_EQ(c.not_addresses, contact.not_addresses);
  }
}

TEST(ColumnTableTest, ColumnNumbersRunFromTheFirstToTheLast) {
  struct Case {
    std::string name_column;
    std::string email_column;
    std::string name;  // "" and no address where a number names no column
    std::vector<std::string> addresses;
  };
  // Numbers count from 1, so with three columns both 0 and 4 lie just outside and choose nothing.
  // A leading zero changes nothing: "01" is column 1. In the second row the name column holds an
  // address, which is taken as the name as it stands.
  const std::vector<Case> cases = {
      {"1", "3", "Ann", {"c@x.org"}},
      {"3", "2", "c@x.org", {"b@x.org"}},
      {"0", "0", "", {}},
      {"4", "4", "", {}},
      {"01", "03", "Ann", {"c@x.org"}},
  };
  // These headers name no usual column, so what is found can only have come from the numbers.
  const CsvRecord header = RecordOf({"Alpha", "Beta", "Gamma"});
  const CsvRecord record = RecordOf({"Ann", "b@x.org", "c@x.org"});
  for (const Case& c : cases) {
    SCOPED_TRACE("--name-column=" + c.name_column + " --email-column=" + c.email_column);
    const ColumnChoice choice =
        ChooseColumns(header, {.name_columns = {c.name_column}, .email_column = c.email_column});
    // The choice itself can say whether it found a name and an address column, before any row is
    // read.
    EXPECT_EQ(!c.name.empty(), choice.HasName());
    EXPECT_EQ(!c.addresses.empty(), choice.HasEmail());
    ContactRecord contact;
    // Reading a row is allowed even when nothing was chosen; the contact then has an empty name
    // and no addresses.
    ReadContact(record, choice, contact);
    EXPECT_EQ(c.name, contact.name);
    EXPECT_EQ(c.addresses, contact.addresses);
  }
}

TEST(ColumnTableTest, LabelTypeAndDisplayColumnsAreNoAddress) {
  // The first three headers contain the word for e-mail but describe an address instead of holding
  // one. Taking any of them as the address column would fill the list with labels and types.
  const ColumnChoice choice = ChooseColumns(
      RecordOf({"E-mail 1 - Label", "E-mail 1 - Type", "E-mail Display Name", "Notes"}), {});
  EXPECT_FALSE(choice.HasEmail());
}

TEST(AddressValueTest, TheAddressInAValue) {
  struct Case {
    std::string value;
    std::optional<std::string> address;  // nothing: no address
    std::string name;
  };
  const std::vector<Case> cases = {
      {"ann@x.org", "ann@x.org", ""},
      {"MAILTO:ann@x.org", "ann@x.org", ""},
      {"Ann Lee <ann@x.org>", "ann@x.org", "Ann Lee"},
      {"\"Lee, Ann\" <mailto:ann@x.org>", "ann@x.org", "Lee, Ann"},
      {"<ann@x.org>", "ann@x.org", ""},
      {"ann@x.org (Ann Lee)", "ann@x.org", "Ann Lee"},
      {"ann@localhost", std::nullopt, ""},
      {"ann@x.", std::nullopt, ""},
      {"@x.org", std::nullopt, ""},
      {"ann@.org", std::nullopt, ""},
      {"ann lee@x.org", std::nullopt, ""},
      {"n/a", std::nullopt, ""},
      {"/o=ExchangeLabs/ou=Group/cn=Recipients/cn=a@x.org", std::nullopt, ""},
      {"Ann <no address>", std::nullopt, ""},
      // Where the dot and the '@' stand: the first '@' counts, the dot must
      // be neither the byte right after it nor the last byte.
      {"a@b@c.de", "a@b@c.de", ""},
      {"a.b@x", std::nullopt, ""},
      {"ann@x.y.", "ann@x.y.", ""},
      {"ann@xy.", std::nullopt, ""},
      {"a@.b.c", "a@.b.c", ""},
      {"ann@x.org;bo@y.org", std::nullopt, ""},
      {"ann@x.org\t", std::nullopt, ""},
      {"/ann@x.org", "/ann@x.org", ""},
      {" ann@x.org ", "ann@x.org", ""},
      {"mailto:", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const std::optional<AddressValue> found = ReadAddressValue(c.value);
    // The test stops here on a mismatch, since the lines below read both the expected address and
    // the one found.
    ASSERT_EQ(c.address.has_value(), found.has_value());
    if (!found) continue;
    EXPECT_EQ(*c.address, found->address);
    EXPECT_EQ(c.name, found->name);
  }
}

}  // namespace
}  // namespace trovelin
