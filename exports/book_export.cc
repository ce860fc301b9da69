/*
 * Writes the entries of a book to a file or to standard output in the format requested, then
 * reports the result in one line. The target is first compared with the book and only then opened;
 * entries are decoded to UTF-8, passed to the format's append function and gathered in a buffer
 * that is written out in blocks. The file is committed after the last block, and the summary
 * follows the commit.
 */
#include "exports/book_export.h"

#include "errors/diagnostic.h"
#include "exports/contact_list_file.h"
#include "exports/contact_sink.h"
#include "exports/prepare_refusal.h"
#include "exports/prepare_run.h"
#include "linefile/file_name.h"

namespace trovelin {
namespace {

// The most line numbers that the summary spells out for the entries left out; the rest are only
// counted.
constexpr std::size_t kLinesNamed = 10;

// Each text gets a decoder of its own, so an unfinished letter at the end of one field cannot run
// into the next; Finish lets the decoder deal with such an end.
std::string Decoded(const std::string& bytes, TextEncoding encoding) {
  if (encoding == TextEncoding::kUtf8) return bytes;
  std::string text;
  TextDecoder decoder(encoding);
  decoder.Decode(bytes, text);
  decoder.Finish(text);
  return text;
}

std::string Plural(std::size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// "; left out: 2 without an address (lines 4, 9)".
std::string LeftOut(const std::vector<std::size_t>& lines, std::string_view why) {
  // No lines give an empty text, so the caller can append the result in any case. With 12 lines
  // the first ten are named, then " and 2 more".
  if (lines.empty()) return {};
  std::string text = "; left out: " + std::to_string(lines.size()) + " " + std::string(why) +
                     (lines.size() == 1 ? " (line " : " (lines ");
  for (std::size_t i = 0; i < lines.size() && i < kLinesNamed; ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(lines[i]);
  }
  if (lines.size() > kLinesNamed) {
    text += " and " + std::to_string(lines.size() - kLinesNamed) + " more";
  }
  return text + ")";
}

}  // namespace

void WriteBookExport(Dos& dos, const ExportRequest& request, const std::string& book_path,
                     const std::vector<BookEntry>& entries, TextEncoding encoding) {
  const BookFormat& format = BookFormatOf(request.format);
  const bool to_output = request.output_name == "-";
  const std::string path = to_output ? std::string() : PathInFolder(dos, {}, request.output_name);
  const std::string shown = to_output ? "standard output" : request.output_name;
  // Never the book: not by its name, not by another name, and not as
  // standard output sent to it (">> addrbook.nv").
  const std::optional<FileFacts> book = dos.PathFacts(book_path, true);
  const std::optional<FileFacts> target =
      to_output ? dos.HandleFacts(kStandardOutput) : dos.PathFacts(path, true);
  // The paths are compared as well as the files, since facts may be lacking for either; the
  // comparison of files finds the book under another name, such as a link. This must come before
  // Open, which with --force may replace an existing file.
  if ((!to_output && SameResolvedPath(book_path, path)) ||
      (book && target && book->IsSameFile(*target))) {
    RefusePrepare(shown + ": is the address book; name another file with -o FILE");
  }
  ContactListFile file(dos, path, shown, "an export");
  file.Open(book_path, request.force ? IsBookExportStart : nullptr,
            request.force ? std::string_view("; --force replaces only a file that begins as an "
                                             "export does")
                          : std::string_view(", or replace an export made before with --force"));
  // Starting with the header gives an empty book its header too.
  std::string out(format.header);
  std::vector<std::size_t> left_out;
  std::size_t written = 0;
  for (const BookEntry& entry : entries) {
    const ExportEntry decoded{Decoded(entry.name, encoding), Decoded(entry.address, encoding),
                              Decoded(entry.alias, encoding)};
    // A refused entry adds nothing to `out`, so only its line in the book is kept, for the
    // summary.
    if (format.append(decoded, out)) {
      ++written;
    } else {
      left_out.push_back(entry.line);
    }
    // Tested after a whole entry, so a block may be somewhat longer than 16384 bytes but ends
    // between entries.
    if (out.size() >= 16384) {
      file.Write(out);
      out.clear();
    }
  }
  file.Write(out);
  file.Commit();
  std::string summary = "addrbook.nv: " + Plural(written, "entry", "entries") + " written to " +
                        shown + " as " + std::string(format.shown) +
                        LeftOut(left_out, format.left_out);
  if (encoding != TextEncoding::kUtf8) {
    summary += "; the book read as " + std::string(EncodingName(encoding));
  }
  if (request.format == ExportFormat::kList) summary += ImportInPartsAdvice(written, shown);
  WriteDiagnostic(dos, summary);
}

}  // namespace trovelin
