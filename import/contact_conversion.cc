#include "import/contact_conversion.h"

#include "errors/run_error.h"
#include "linefile/line_writer.h"
#include "text/text_operations.h"

namespace trovelin {

std::size_t SplitContactLines(StringSpace& space, ImportTables& tables) {
  const std::vector<TextLine>& lines = tables.ContactLines;
  std::size_t j = 0;
  while (j < lines.size() && !lines[j].empty()) {
    // A line past the last slot would be dropped without a word; the run
    // refuses the list instead, before anything is written.
    if (j == kContactSlots) RaiseRunError(error::kSubscriptOutOfRange);
    const ByteView line = lines[j].bytes();
    const int comma = FirstPosition(line, ",");
    tables.ContactNames[j] = LeftmostBytes(space, line, comma - 1);
    const int email_length = TextLength(line) - comma;
    tables.ContactEmails[j] = RightmostBytes(space, line, email_length);
    ++j;
  }
  return j;
}

void WriteEntryBlocks(ChannelTable& channels, const ImportTables& tables, std::size_t split_lines,
                      FileNumber number) {
  for (std::size_t j = 1; j < split_lines && j < kContactSlots; ++j) {
    // A contact without an e-mail address is passed over; the ones after it
    // are still imported.
    if (tables.ContactEmails[j].empty()) continue;
    WriteLine(channels, number, "");
    WriteLine(channels, number, "Type:Entry");
    WriteText(channels, number, "Name:");
    WriteLine(channels, number, tables.ContactNames[j].bytes());
    WriteText(channels, number, "Email:");
    WriteLine(channels, number, tables.ContactEmails[j].bytes());
    WriteLine(channels, number, "Alias:");
  }
}

}  // namespace trovelin
