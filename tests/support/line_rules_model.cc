/*
 * Splits file bytes into lines by a plain model and compares the real line reader with it.
 * CheckReaderAgainstModel computes the model's lines, opens the same bytes through a SplitReadDos
 * and reads them back one line at a time, asking for the end of file before each. Afterwards it
 * examines the recorded reads, the open state of the file and the string space still in use. The
 * checks return an empty string for agreement and otherwise describe the first difference, so a
 * caller must pass on a non-empty result at once.
 */
#include "tests/support/line_rules_model.h"

#include <cstddef>
#include <cstdio>
#include <utility>

#include "errors/run_error.h"
#include "linefile/channel_table.h"
#include "linefile/line_reader.h"
#include "tests/support/split_read_dos.h"
#include "text/string_space.h"
#include "text/text_line.h"

namespace trovelin {
namespace {

constexpr char kCr = '\x0D';
constexpr char kLf = '\x0A';
constexpr char kNul = '\x00';
// The first of these bytes ends the data: neither it nor what follows belongs to a model line.
constexpr char kEndMark = '\x1A';

constexpr std::size_t kLongestLine = 32766;
// Near the limit of the string space the model does not fix the exact length at which reading
// fails; lines up to this many bytes past the limit may either arrive or raise error 14.
constexpr std::size_t kFitTolerance = 512;
constexpr FileNumber kChannel = 1;
constexpr char kFileName[] = "LINES.TXT";
constexpr std::size_t kShownBytes = 40;
constexpr std::size_t kShownLines = 6;

// The cost rule of the string space, restated so that the check does not
// lean on the code it checks.
std::uint64_t CostOfText(std::size_t length) {
  // Adding 3 and clearing the lowest bit is length + 2 rounded up to even: 4 costs 6, 5 costs 8.
  // An empty text costs nothing.
  return length == 0 ? 0 : (std::uint64_t{length} + 3) & ~std::uint64_t{1};
}

std::string Shown(std::string_view bytes) {
  std::string shown = "\"";
  // The cut comes before the escaping, so the limit counts file bytes and the shown text can be
  // longer.
  for (const char c : bytes.substr(0, kShownBytes)) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      shown += '\\';
      shown += c;
    } else if (byte >= 0x20 && byte < 0x7F) {
      shown += c;
    } else {
      // Room for the backslash, the x, two digits and the terminating zero.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      shown += hex;
    }
  }
  shown += '"';
  if (bytes.size() > kShownBytes) shown += "... (" + std::to_string(bytes.size()) + " bytes)";
  return shown;
}

std::string ShownLines(const std::vector<std::string>& lines) {
  std::string shown = std::to_string(lines.size()) + " lines {";
  for (std::size_t i = 0; i < lines.size() && i < kShownLines; ++i) {
    shown += (i == 0 ? "" : ", ") + Shown(lines[i]);
  }
  if (lines.size() > kShownLines) shown += ", ...";
  return shown + "}";
}

// What the reader may do with a model line of `length` bytes.
struct Allowed {
  // Several of these can be true at once; the reader is right if it does any one of them.
  bool delivered = false;
  bool error5 = false;
  bool error14 = false;
};

// A line counts as fitting when the channel's block and two copies of its text fit the capacity.
// With 2000 bytes left beside the block, 998 bytes cost 1000 twice and must be delivered. From 999
// to 1510 bytes both delivery and error 14 are accepted, since 1510 - 512 = 998 still fits. From
// 1511 on, error 14 alone is right.
Allowed AllowedFor(std::size_t length, std::uint32_t capacity) {
  const std::uint64_t block = std::uint64_t{kDefaultBufferBytes} + kChannelBlockOverheadBytes;
  auto two_fit = [&](std::size_t n) { return block + 2 * CostOfText(n) <= capacity; };
  // An overlong line may also run out of space before its length is noticed, so error 14 is
  // accepted too when two texts of 32767 bytes do not fit.
  if (length > kLongestLine) return {false, true, !two_fit(kLongestLine + 1)};
  if (two_fit(length)) return {true, false, false};
  const std::size_t shorter = length > kFitTolerance ? length - kFitTolerance : 0;
  return {two_fit(shorter), false, true};
}

std::string AllowedText(const Allowed& allowed) {
  std::string text;
  auto add = [&](bool on, const char* what) {
    if (on) text += (text.empty() ? "" : " or ") + std::string(what);
  };
  add(allowed.delivered, "delivery");
  add(allowed.error5, "error 5");
  add(allowed.error14, "error 14");
  return text;
}

// The two answers of AtEndOfFile before model line `index`: the same both
// times (asking does not move the file), and "at the end" exactly when the
// model has no line left. Empty when they agree.
std::string CheckEndAnswers(ChannelTable& table, std::size_t index, std::size_t model_lines,
                            std::int16_t& answer) {
  const std::int16_t first = AtEndOfFile(table, kChannel);
  const std::int16_t second = AtEndOfFile(table, kChannel);
  if (first != second) {
    return "AtEndOfFile gave " + std::to_string(first) + ", then " + std::to_string(second);
  }
  // -1 stands for the end and 0 for more to come; a model without lines expects -1 before the
  // first read.
  const std::int16_t expected = index < model_lines ? 0 : -1;
  if (first != expected) {
    return "AtEndOfFile gave " + std::to_string(first) + " instead of " + std::to_string(expected);
  }
  answer = first;
  return {};
}

// A read after the end must fail with "Input past end of file" (62).
std::string CheckReadPastEnd(ChannelTable& table) {
  try {
    const TextLine extra = ReadLine(table, kChannel);
    return "ReadLine after the end delivered " + Shown(extra.bytes());
  } catch (const RunError& failure) {
    if (failure.number != error::kInputPastEndOfFile) {
      return "ReadLine after the end raised " + std::to_string(failure.number) + " instead of 62";
    }
  }
  return {};
}

// Reads the next line, which the model has as `wanted`. Empty when the line
// read is the model's, or when the reader failed in a way the model allows
// for it; then `stopped` says that the run of reads ends there.
std::string CheckNextLine(ChannelTable& table, const std::string& wanted, std::uint32_t capacity,
                          bool& stopped) {
  const Allowed allowed = AllowedFor(wanted.size(), capacity);
  std::string line;
  try {
    const TextLine got = ReadLine(table, kChannel);
    // The bytes are copied because `got` ends with the try block, while the comparisons below come
    // after it.
    line.assign(got.bytes());
  } catch (const RunError& failure) {
    const bool expected_failure =
        (failure.number == error::kIllegalFunctionCall && allowed.error5) ||
        (failure.number == error::kOutOfStringSpace && allowed.error14);
    // Set for a wrong failure as well, but the caller looks at the fault text first, so it matters
    // just for an allowed one.
    stopped = true;
    if (expected_failure) return {};
    return "ReadLine raised " + std::to_string(failure.number) + " for the line " + Shown(wanted) +
           ", where " + AllowedText(allowed) + " is right";
  }
  if (!allowed.delivered) {
    return "ReadLine delivered a line of " + std::to_string(line.size()) + " bytes, where " +
           AllowedText(allowed) + " is right";
  }
  // This check and the next come before the comparison with the model, so that a broken general
  // rule is reported as such and not as a mere difference.
  if (line.size() > kLongestLine) {
    return "ReadLine delivered " + std::to_string(line.size()) + " bytes";
  }
  if (line.find(kNul) != std::string::npos || line.find(kEndMark) != std::string::npos) {
    return "ReadLine delivered " + Shown(line) + ", with 0x00 or 0x1A in it";
  }
  if (line != wanted) {
    return "ReadLine delivered " + Shown(line) + " instead of " + Shown(wanted);
  }
  return {};
}

// Reads the file to its end, or to the first failure; empty when every line
// and every answer of AtEndOfFile agreed with the model.
std::string ReadAndCompare(ChannelTable& table, const std::vector<std::string>& model,
                           std::uint32_t capacity) {
  // The loop has no condition of its own: it ends at the agreed end of file, at the first fault,
  // or at a failure the model allows.
  for (std::size_t index = 0;; ++index) {
    const auto where = [&] {
      return "before line " + std::to_string(index + 1) + " of the model's " + ShownLines(model) +
             ": ";
    };
    std::int16_t at_end = 0;
    if (std::string fault = CheckEndAnswers(table, index, model.size(), at_end); !fault.empty()) {
      return where() + fault;
    }
    if (at_end == -1) {
      std::string fault = CheckReadPastEnd(table);
      return fault.empty() ? fault : where() + fault;
    }
    bool stopped = false;
    // The index is in range here, because an agreed answer of 0 means that the model still has a
    // line.
    std::string fault = CheckNextLine(table, model[index], capacity, stopped);
    if (!fault.empty()) return where() + fault;
    if (stopped) return {};
  }
}

// With `looked_through`, the reads up to the first read of no byte are the
// look's: they must take the whole file in order.
std::string CheckReads(std::vector<SplitRead> reads, std::string_view file_bytes,
                       bool looked_through) {
  if (looked_through) {
    std::size_t next = 0;
    std::size_t look_reads = 0;
    for (const SplitRead& read : reads) {
      // The read of no byte is counted too, so it is removed with the look's other reads. For 5
      // bytes read as 3, 2 and 0, the offsets must be 0, 3 and 5, and all three entries go.
      ++look_reads;
      if (read.offset != next) return "the look read at offset " + std::to_string(read.offset);
      if (read.count == 0) break;
      next += read.count;
    }
    if (next != file_bytes.size()) {
      return "the look read " + std::to_string(next) + " of " + std::to_string(file_bytes.size()) +
             " bytes";
    }
    reads.erase(reads.begin(), reads.begin() + static_cast<std::ptrdiff_t>(look_reads));
  }
  const std::size_t end_mark = file_bytes.find(kEndMark);
  bool ended = false;
  for (const SplitRead& read : reads) {
    if (ended && read.offset != 0) return "a read followed a read of no byte";
    // A read may start at the mark itself, which has to be read to be seen; with the mark at
    // offset 10, a start at 11 is a fault.
    if (end_mark != std::string_view::npos && read.offset > end_mark) {
      return "a read started at offset " + std::to_string(read.offset) +
             ", after the 0x1A at offset " + std::to_string(end_mark);
    }
    ended = read.count == 0;
  }
  return {};
}

// The answers of the look against the model's; empty when they agree.
std::string CheckLook(const InputLook& look, std::string_view file_bytes) {
  if (look.line_feed_ends != ModelHasLineFeedEnds(file_bytes)) {
    return std::string("the look for LF line ends said ") + (look.line_feed_ends ? "LF" : "CR") +
           " for " + Shown(file_bytes);
  }
  const std::size_t mark = file_bytes.find(kEndMark);
  const bool has_mark = mark != std::string_view::npos;
  // The mark itself is not counted: with 5 bytes and the mark at offset 2, 2 bytes follow.
  const std::uint64_t after = has_mark ? file_bytes.size() - mark - 1 : 0;
  // Whether a mark exists is compared first, so the optional is dereferenced only when both sides
  // have one.
  if (look.end_mark.has_value() != has_mark || (has_mark && *look.end_mark != mark) ||
      look.bytes_after_mark != after || look.data_after_mark != ModelHasDataAfterMark(file_bytes)) {
    return "the look's end mark is wrong for " + Shown(file_bytes);
  }
  return {};
}

}  // namespace

bool ModelHasDataAfterMark(std::string_view file_bytes) {
  const std::size_t mark = file_bytes.find(kEndMark);
  // Further 0x1A bytes are padding, not data, but any other byte counts, 0x00 included.
  return mark != std::string_view::npos &&
         file_bytes.find_first_not_of(kEndMark, mark) != std::string_view::npos;
}

bool ModelHasLineFeedEnds(std::string_view file_bytes) {
  // Without a mark, find gives npos and substr keeps the whole file. A single CR before the mark
  // is enough for the answer no.
  const std::string_view data = file_bytes.substr(0, file_bytes.find(kEndMark));
  return data.find(kLf) != std::string_view::npos && data.find(kCr) == std::string_view::npos;
}

std::vector<std::string> ModelLines(std::string_view file_bytes, bool as_run_file) {
  const std::string_view data = file_bytes.substr(0, file_bytes.find(kEndMark));
  std::vector<std::string> lines;
  if (as_run_file && ModelHasLineFeedEnds(file_bytes)) {
    std::string piece;
    bool piece_begun = false;
    for (const char byte : data) {
      if (byte == kLf) {
        // An empty piece is pushed as well, so blank lines keep their place.
        lines.push_back(std::exchange(piece, {}));
        piece_begun = false;
        continue;
      }
      // Set before 0x00 is dropped, so a last line made of nothing but 0x00 still counts, as an
      // empty line. After a final LF it stays false and no extra line appears.
      piece_begun = true;
      if (byte != kNul) piece.push_back(byte);
    }
    if (piece_begun) lines.push_back(std::move(piece));
    return lines;
  }
  std::string line;
  bool line_begun = false;
  bool after_line_feed = false;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const char byte = data[i];
    // A CR directly after an LF that was kept as data is data too: "a" LF CR "b" CR LF is one line
    // holding a, LF, CR, b. The LF of a CR LF pair is skipped below without setting the flag, so
    // CR LF CR LF gives two empty lines.
    if (byte == kCr && !after_line_feed) {
      lines.push_back(std::exchange(line, {}));
      line_begun = false;
      if (i + 1 < data.size() && data[i + 1] == kLf) ++i;
      continue;
    }
    line_begun = true;
    if (byte != kNul) line.push_back(byte);
    after_line_feed = byte == kLf;
  }
  if (line_begun) lines.push_back(std::move(line));
  return lines;
}

std::string CheckReaderAgainstModel(std::string_view file_bytes,
                                    const std::vector<std::uint16_t>& read_sizes,
                                    std::uint32_t capacity, bool as_run_file) {
  const std::vector<std::string> model = ModelLines(file_bytes, as_run_file);
  SplitReadDos dos(std::string(file_bytes), read_sizes);
  StringSpace space(capacity);
  std::string fault;
  {
    // The inner block destroys the table before the file and the string space are examined.
    ChannelTable table(dos, space, dos.Version());
    try {
      table.OpenChannel({.name = kFileName, .number = kChannel, .mode = ChannelMode::kInput});
      if (as_run_file) {
        // The look must come before the first line is read, because CheckReads takes the start of
        // the log for the look's reads.
        fault = CheckLook(table.LookThroughInput(kChannel), file_bytes);
        if (!fault.empty()) return fault;
      }
      fault = ReadAndCompare(table, model, capacity);
      table.CloseAllChannels();
    } catch (const RunError& failure) {
      // ReadLine's own errors are caught where it is called, so what arrives here comes from
      // opening, looking, asking for the end or closing.
      return "unexpected RunError " + std::to_string(failure.number) + " outside ReadLine";
    }
  }
  // A wrong line is reported ahead of anything the log of reads shows.
  if (!fault.empty()) return fault;
  if (std::string reads = CheckReads(dos.reads(), file_bytes, as_run_file); !reads.empty()) {
    return reads;
  }
  if (dos.is_open()) return "the file is still open after CloseAllChannels";
  // The channel's block and the texts of all lines must have been given back by now, also after a
  // run that stopped at an allowed error.
  if (space.used() != 0) {
    return std::to_string(space.used()) + " bytes of string space still taken at the end";
  }
  return {};
}

}  // namespace trovelin
