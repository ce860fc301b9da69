// The block scan of CSV bytes, on the SSE2 path where the build has it and
// on the portable one: the masks of each byte, the quoted stretches, and the
// stops of a scan compared with a byte-at-a-time reading of the same rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "exports/csv_blocks.h"

namespace trovelin {
namespace {

constexpr CsvByteSorting kSortings[] = {CsvByteSorting::kFastest, CsvByteSorting::kPortable};

std::string SortingName(CsvByteSorting sorting) {
  return sorting == CsvByteSorting::kFastest ? "fastest" : "portable";
}

// The bits of `text` (64 bytes) where `wanted` stands.
std::uint64_t BitsOf(const std::string& text, char wanted) {
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == wanted) bits |= std::uint64_t{1} << i;
  }
  return bits;
}

TEST(CsvBlocksTest, EachByteInItsMaskOnBothPaths) {
  std::mt19937 random(7);
  // Bytes the masks take, their neighbours, and bytes with the high bit set
  // (a signed compare would take them for others).
  const std::string alphabet = std::string("\",;\t\r\n\x1A!#\x0B\x0C\x19\x1B\x80\xA2\xAC\xBB\xFF") +
                               std::string(1, '\0') + "a";
  for (int round = 0; round < 200; ++round) {
    std::string text(kCsvChunk, ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    for (const char separator : {',', ';', '\t'}) {
      for (const CsvByteSorting sorting : kSortings) {
        SCOPED_TRACE(SortingName(sorting));
        const CsvByteMasks masks = SortCsvBytes(text.data(), separator, sorting);
        EXPECT_EQ(BitsOf(text, '"'), masks.quotes);
        EXPECT_EQ(BitsOf(text, separator), masks.separators);
        EXPECT_EQ(BitsOf(text, '\r') | BitsOf(text, '\n'), masks.line_ends);
        EXPECT_EQ(BitsOf(text, '\x1A'), masks.marks);
      }
    }
  }
}

TEST(CsvBlocksTest, QuotedStretchesFromEachOpeningQuoteToItsClosingOne) {
  struct Case {
    std::uint64_t quotes;
    bool inside;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {0, false, 0},
      {0, true, ~std::uint64_t{0}},
      {0b1001, false, 0b0111},                 // "ab"
      {0b1001, true, ~std::uint64_t{0b0111}},  // the chunk begins inside quotes
      {0b110011, false, 0b010001},             // "" "": two empty stretches
      {std::uint64_t{1} << 63, false, std::uint64_t{1} << 63},
      {1, false, ~std::uint64_t{0}},  // opened, not closed in the chunk
  };
  for (const Case& c : cases) {
    for (const CsvByteSorting sorting : kSortings) {
      SCOPED_TRACE(SortingName(sorting));
      EXPECT_EQ(c.expected, QuotedStretches(c.quotes, c.inside, sorting));
    }
  }
  // The multiplication and the shifts agree on any quote bits.
  std::mt19937_64 random(5);
  for (int round = 0; round < 1000; ++round) {
    const std::uint64_t quotes = random() & random();
    ASSERT_EQ(QuotedStretches(quotes, round % 2 == 0, CsvByteSorting::kPortable),
              QuotedStretches(quotes, round % 2 == 0, CsvByteSorting::kFastest));
  }
}

TEST(CsvBlocksTest, SelectFindsTheBitOfEachRank) {
  std::mt19937_64 random(3);
  std::vector<std::uint64_t> words = {1, std::uint64_t{1} << 63, ~std::uint64_t{0},
                                      0x8000000000000001ULL, 0xFF00000000000000ULL};
  for (int round = 0; round < 300; ++round) words.push_back(random() & (random() | random()));
  for (const std::uint64_t bits : words) {
    std::size_t rank = 0;
    for (std::size_t place = 0; place < 64; ++place) {
      if (((bits >> place) & 1) == 0) continue;
      ASSERT_EQ(place, SelectCsvBit(bits, rank)) << std::hex << bits << " rank " << rank;
      ++rank;
    }
  }
}

// What a scan gives, one stop a line: "S@3" a separator at 3, "L@7" a line
// end, then "irregular" or "end"; each stop with "+N" for the quoted line
// breaks before it when there are any.
using Stops = std::vector<std::string>;

std::string Stop(char kind, std::size_t at, std::size_t breaks) {
  return std::string(1, kind) + "@" + std::to_string(at) +
         (breaks > 0 ? "+" + std::to_string(breaks) : "");
}

Stops Scanned(const std::string& text, std::size_t from, char separator, CsvByteSorting sorting) {
  CsvBlockScan scan;
  scan.Start(text, from, separator, sorting);
  Stops stops;
  for (;;) {
    std::size_t at = 0;
    const CsvBlockScan::Stop stop = scan.Next(at);
    if (stop == CsvBlockScan::Stop::kIrregular) {
      stops.push_back("irregular");
      return stops;
    }
    if (stop == CsvBlockScan::Stop::kBlockEnd) {
      stops.push_back("end");
      return stops;
    }
    stops.push_back(
        Stop(stop == CsvBlockScan::Stop::kSeparator ? 'S' : 'L', at, scan.quoted_line_breaks()));
  }
}

// The same rules read a byte at a time: the reader's states (in quotes,
// after a quote inside quotes, at a field's start), stopping at the first
// byte that the scan must not read past.
class Model {
 public:
  Model(const std::string& text, char separator) : text_(text), separator_(separator) {}

  Stops From(std::size_t from) {
    for (std::size_t i = from; i < text_.size(); ++i) {
      if (!Step(i)) {
        stops_.push_back("irregular");
        return stops_;
      }
    }
    stops_.push_back("end");
    return stops_;
  }

 private:
  bool IsStop(char c) const { return c == separator_ || c == '\r' || c == '\n'; }

  // False at a byte that the scan must stop before.
  bool Step(std::size_t i) {
    const char c = text_[i];
    if (c == '\x1A') return false;
    if (in_quotes_ && after_quote_) {
      after_quote_ = false;
      if (c == '"') return true;
      in_quotes_ = false;
      if (!IsStop(c)) return false;  // `"a"b`
    } else if (in_quotes_) {
      InQuotes(i);
      return true;
    }
    if (IsStop(c)) {
      stops_.push_back(Stop(c == separator_ ? 'S' : 'L', i, breaks_));
      field_start_ = true;
      return true;
    }
    if (c == '"' && !field_start_) return false;  // a quote inside an unquoted field
    in_quotes_ = c == '"';
    field_start_ = false;
    return true;
  }

  void InQuotes(std::size_t i) {
    const char c = text_[i];
    const bool lone_cr = c == '\r' && (i + 1 >= text_.size() || text_[i + 1] != '\n');
    if (c == '"') {
      after_quote_ = true;
    } else if (c == '\n' || lone_cr) {
      ++breaks_;
    }
  }

  const std::string& text_;
  char separator_;
  Stops stops_;
  bool in_quotes_ = false;
  bool after_quote_ = false;
  bool field_start_ = true;
  std::size_t breaks_ = 0;
};

Stops Modelled(const std::string& text, std::size_t from, char separator) {
  return Model(text, separator).From(from);
}

TEST(CsvBlocksTest, StopsOfPlainAndIrregularRecords) {
  struct Case {
    const char* what;
    std::string text;
    Stops stops;
  };
  const std::vector<Case> cases = {
      {"plain", "a,b\r\nc", {"S@1", "L@3", "L@4", "end"}},
      {"quoted separators and line ends", "\"a,\r\nb\",c\n", {"S@7+1", "L@9+1", "end"}},
      {"a doubled quote", R"("a""b",c)", {"S@6", "end"}},
      {"a quote inside an unquoted field", "ab\"c,d", {"irregular"}},
      {"bytes after the closing quote", "x,\"a\"b,c", {"S@1", "irregular"}},
      {"a 0x1A", "a,b\r\n\x1A", {"S@1", "L@3", "L@4", "irregular"}},
      {"open at the end", "a,\"b,c", {"S@1", "end"}},
      {"a CR alone inside quotes", "\"a\rb\"\r", {"L@5+1", "end"}},
  };
  for (const Case& c : cases) {
    for (const CsvByteSorting sorting : kSortings) {
      SCOPED_TRACE(std::string(c.what) + ", " + SortingName(sorting));
      EXPECT_EQ(c.stops, Scanned(c.text, 0, ',', sorting));
      EXPECT_EQ(c.stops, Modelled(c.text, 0, ','));
    }
  }
}

TEST(CsvBlocksTest, StopsAsTheByteAtATimeReadingGivesThem) {
  std::mt19937 random(11);
  // Few kinds of bytes, so that quotes, separators and line ends meet in
  // every order, across the 64-byte chunks.
  const std::string alphabet = "\"\"\",,;\r\n\nab";
  for (int round = 0; round < 3000; ++round) {
    std::string text(random() % 300, ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    if (round % 50 == 0 && !text.empty()) text[random() % text.size()] = '\x1A';
    const std::size_t from = text.empty() ? 0 : random() % (text.size() / 4 + 1);
    const char separator = round % 3 == 0 ? ';' : ',';
    for (const CsvByteSorting sorting : kSortings) {
      SCOPED_TRACE(SortingName(sorting) + " from " + std::to_string(from) + ": " + text);
      ASSERT_EQ(Modelled(text, from, separator), Scanned(text, from, separator, sorting));
    }
  }
}

// The records as Record gives them for `columns`, one a line: "L@9+1(3)"
// for a line end at 9 (one quoted line break before it) after 3
// separators, then ":4-7" for the bytes of each column's field that the
// record has; then "irregular" or "end".
Stops Recorded(const std::string& text, char separator, CsvByteSorting sorting,
               const std::vector<std::size_t>& columns) {
  CsvBlockScan scan;
  scan.Start(text, 0, separator, sorting);
  CsvColumns wanted(columns);
  Stops records;
  for (;;) {
    std::size_t separators = 0;
    std::size_t at = 0;
    const CsvBlockScan::Stop stop = scan.Record(wanted, separators, at);
    if (stop == CsvBlockScan::Stop::kIrregular || stop == CsvBlockScan::Stop::kBlockEnd) {
      records.push_back(stop == CsvBlockScan::Stop::kIrregular ? "irregular" : "end");
      return records;
    }
    std::string record =
        Stop('L', at, scan.quoted_line_breaks()) + "(" + std::to_string(separators) + ")";
    for (std::size_t i = 0; i < columns.size() && wanted.Has(i); ++i) {
      record += ":" + std::to_string(wanted.span(i).from) + "-" + std::to_string(wanted.span(i).to);
    }
    records.push_back(record);
  }
}

// The same from the stops one at a time ("S@3", "L@7+1", as Scanned gives
// them): a record's fields lie between its separators.
Stops RecordedOneByOne(const Stops& one_by_one, const std::vector<std::size_t>& columns) {
  Stops records;
  std::size_t start = 0;
  std::vector<std::size_t> separators;
  for (const std::string& stop : one_by_one) {
    if (stop == "irregular" || stop == "end") {
      records.push_back(stop);
      break;
    }
    const std::size_t at = std::stoul(stop.substr(2));
    if (stop[0] == 'S') {
      separators.push_back(at);
      continue;
    }
    std::string record = stop + "(" + std::to_string(separators.size()) + ")";
    for (const std::size_t column : columns) {
      if (column > separators.size()) break;
      const std::size_t from = column == 0 ? start : separators[column - 1] + 1;
      const std::size_t to = column < separators.size() ? separators[column] : at;
      record += ":" + std::to_string(from) + "-" + std::to_string(to);
    }
    records.push_back(record);
    start = at + 1;
    separators.clear();
  }
  return records;
}

TEST(CsvBlocksTest, RecordsFieldsLieBetweenTheStopsOneByOne) {
  std::mt19937 random(13);
  const std::string alphabet = "\"\",,,,;\r\n\nab";
  for (int round = 0; round < 2000; ++round) {
    std::string text(random() % 400, ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    if (round % 50 == 0 && !text.empty()) text[random() % text.size()] = '\x1A';
    // Columns near one another and far apart, past 64 separators too.
    std::vector<std::size_t> columns;
    for (std::size_t column = random() % 3; column < 140; column += 1 + random() % 40) {
      columns.push_back(column);
    }
    for (const CsvByteSorting sorting : kSortings) {
      SCOPED_TRACE(SortingName(sorting) + ": " + text);
      ASSERT_EQ(RecordedOneByOne(Scanned(text, 0, ',', sorting), columns),
                Recorded(text, ',', sorting, columns));
    }
  }
}

TEST(CsvBlocksTest, SkipPassesOverTheLineFeedOfACrLf) {
  // The CR at 63 ends a chunk; its LF begins the next one.
  const std::string text = std::string(63, 'a') + "\r\nb,c\n";
  for (const CsvByteSorting sorting : kSortings) {
    CsvBlockScan scan;
    scan.Start(text, 0, ',', sorting);
    std::size_t at = 0;
    ASSERT_EQ(CsvBlockScan::Stop::kLineEnd, scan.Next(at));
    EXPECT_EQ(63U, at);
    scan.SkipTo(65);
    EXPECT_TRUE(scan.Continues(text, 65));
    ASSERT_EQ(CsvBlockScan::Stop::kSeparator, scan.Next(at));
    EXPECT_EQ(66U, at);
  }
}

}  // namespace
}  // namespace trovelin
