// The quoting of bytes from outside in the lines a user reads: printable
// UTF-8 as it is, everything a terminal could take as a command escaped,
// and the lines of a whole run that show a contact line quoted so.
#include "errors/quoted_text.h"

#include <gtest/gtest.h>

#include <string>

#include "errors/diagnostic.h"
#include "tests/support/run_on.h"
#include "tests/support/simulated_dos.h"

namespace trovelin {
namespace {

TEST(QuotedTextTest, PrintableUtf8StaysAndEveryOtherByteIsEscaped) {
  struct QuoteCase {
    const char* name;
    std::string bytes;
    std::string shown;
  };
  const QuoteCase cases[] = {
      {"plain ASCII", "Ann Lee <ann@home.example>", "Ann Lee <ann@home.example>"},
      {"a backslash, as Windows paths have", R"(C:\TEAM\ADDRBOOK.NV)", R"(C:\TEAM\ADDRBOOK.NV)"},
      {"UTF-8 of two, three and four bytes", "Jos\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "Jos\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"the control bytes with a letter", std::string("\a\b\t\n\v\f\r\x1b", 8),
       R"(\a\b\t\n\v\f\r\e)"},
      {"NUL, the other C0 bytes and DEL", std::string("a\0b\x01\x1f\x7f", 6),
       R"(a\x00b\x01\x1f\x7f)"},
      {"a title and a clear-screen sequence", "Evil\x1b]0;pwned\a\x1b[2J",
       R"(Evil\e]0;pwned\a\e[2J)"},
      {"a C1 control (CSI) in UTF-8",
       "a\xC2\x9B"
       "2Jb",
       R"(a\xc2\x9b2Jb)"},
      {"Latin-1, not UTF-8", "Jos\xE9", R"(Jos\xe9)"},
      {"a stray continuation byte", "a\x80z", R"(a\x80z)"},
      {"a sequence cut by the end", "a\xE2\x82", R"(a\xe2\x82)"},
      {"a sequence cut by an ASCII byte", "\xE2\x82z", R"(\xe2\x82z)"},
      {"an overlong slash", "\xC0\xAF", R"(\xc0\xaf)"},
      {"an overlong three-byte form", "\xE0\x80\xAF", R"(\xe0\x80\xaf)"},
      {"a surrogate", "\xED\xA0\x80", R"(\xed\xa0\x80)"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", R"(\xf4\x90\x80\x80)"},
      {"bytes that no UTF-8 has", "\xF5\xFF", R"(\xf5\xff)"},
  };
  for (const QuoteCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QuotedText(c.bytes), c.shown);
    // What comes out is printable, so quoting it again changes nothing.
    EXPECT_EQ(QuotedText(c.shown), c.shown);
  }
}

TEST(QuotedTextTest, ALongNameIsShownWholeWithEveryEscape) {
  std::string name;
  std::string shown;
  for (int i = 0; i < 5000; ++i) {
    name += "\xC3\xA9\x1b";
    shown += "\xC3\xA9\\e";
  }
  name += "\xC3";  // cut at the very end
  shown += "\\xc3";
  EXPECT_EQ(QuotedText(name), shown);
}

TEST(QuotedTextTest, EveryDiagnosticLineIsOneQuotedLine) {
  EXPECT_EQ(DiagnosticLine("a\nb\x1b[2J"), "trovelin: a\\nb\\e[2J\n");
}

// A contact line that holds escape sequences reaches standard error
// escaped, in the check (on standard output) and in the run.
TEST(QuotedTextTest, AContactLineWithEscapeSequencesIsShownQuoted) {
  for (const bool check : {false, true}) {
    SCOPED_TRACE(check ? "--check" : "the run");
    SimulatedDos dos;
    dos.PutFile("addrbook.nv", "");
    dos.PutFile("address.csv", "Name,E-mail\r\n\"Evil\x1b]0;pwned\a\x1b[2J, X\",e@x\r\n");

    const RunOutcome outcome = RunOn(dos, {.check = check});

    const std::string line =
        "trovelin: address.csv:2: the name \"Evil\\e]0;pwned\\a\\e[2J was cut at the comma inside "
        "its quotes; make a two-column list with trovelin --prepare\n";
    // The check tells its findings on standard output.
    const std::string& shown = check ? outcome.output : dos.StandardError();
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(shown.substr(0, line.size()), line);
    EXPECT_EQ(shown.find('\x1b'), std::string::npos);
  }
}

}  // namespace
}  // namespace trovelin
