// The notes of a run whose list is plainly a whole export: the run itself
// (status, book) is what it is without them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run_on.h"
#include "tests/support/simulated_dos.h"

namespace trovelin {
namespace {

struct NoteCase {
  const char* what;
  std::string list;
  std::vector<std::string> notes;  // the lines on standard error, in order
};

TEST(WholeExportNoteTest, AWideHeaderWithCommasInMostAddressesAndNamesCutInsideQuotes) {
  const std::string wide = "Name,Given,Family,E-mail 1 - Value\r\n";
  const std::vector<NoteCase> cases = {
      {"a whole export",
       wide + "Ann,Ann,Lee,a@x\r\nBo,Bo,,b@x\r\nCy,,,\r\n",
       {"trovelin: address.csv: the header has 4 columns, so each entry's address is the rest of "
        "its line; make a two-column list with trovelin --prepare\n"}},
      {"commas in half of the addresses only: no note", wide + "Ann,a,b\r\nBo,b@x\r\n", {}},
      {"two columns: no note, however the addresses look",
       "Name,E-mail\r\nAnn,a,b\r\nBo,b,c\r\n",
       {}},
      {"a quoted header comma is no column", "\"Name, full\",E-mail\r\nAnn,a,b\r\n", {}},
      {"names cut inside their quotes",
       "Name,E-mail\r\n\"Lee, Ann\",a@x\r\n\"Bo\",b@x\r\n\"Cy, Dee\",\r\n\"Di,\r\n",
       {"trovelin: address.csv:2: the name \"Lee was cut at the comma inside its quotes; make a "
        "two-column list with trovelin --prepare\n",
        "trovelin: address.csv:4: the name \"Cy was cut at the comma inside its quotes; make a "
        "two-column list with trovelin --prepare\n"}},
  };
  for (const NoteCase& c : cases) {
    SCOPED_TRACE(c.what);
    SimulatedDos dos;
    dos.PutFile("C:\\ADDRBOOK.NV", "x\r\n");
    dos.PutFile("C:\\ADDRESS.CSV", c.list);
    EXPECT_EQ(0, RunOn(dos).exit_status);
    std::string notes;
    for (const std::string& note : c.notes) notes += note;
    std::string error = dos.StandardError();
    // Only the notes of this kind are looked at.
    std::string kept;
    for (std::size_t at = 0; at < error.size();) {
      const std::size_t end = error.find('\n', at);
      const std::string line = error.substr(at, end - at + 1);
      if (line.find("trovelin --prepare") != std::string::npos) kept += line;
      at = end + 1;
    }
    EXPECT_EQ(notes, kept);
  }
}

}  // namespace
}  // namespace trovelin
