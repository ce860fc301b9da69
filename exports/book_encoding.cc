/*
 * Finds the address book in the folder of a list and reads it in blocks to learn its text
 * encoding. Each block read goes to the evidence, and the guess is made from that evidence
 * together with the book's first bytes. A missing book, a failed read and a book of plain ASCII
 * all give the same empty result.
 */
#include "exports/book_encoding.h"

#include <span>
#include <vector>

#include "exports/encoding_guess.h"
#include "import/import_run.h"

namespace trovelin {

std::optional<TextEncoding> EncodingOfBookBeside(Dos& dos, const std::string& list_path) {
  // The separator stays with the folder: for "C:\LISTS\NEW.CSV" the book is looked for in
  // "C:\LISTS\".
  const std::size_t cut = list_path.find_last_of("\\/");
  const std::string book = cut == std::string::npos
                               ? std::string(kAddressBookName)
                               : list_path.substr(0, cut + 1) + kAddressBookName;
  // Only a plain file is read: a FIFO or a device of that name could keep
  // the step waiting.
  const std::optional<FileFacts> facts = dos.PathFacts(book, true);
  if (!facts || facts->kind != FileKind::kRegular) return std::nullopt;
  const DosResult opened = dos.Open(book, DosAccess::kRead);
  if (opened.failed) return std::nullopt;
  EncodingEvidence evidence;
  std::string start;
  std::vector<std::uint8_t> block(std::size_t{60} * 1024);
  bool read_failed = false;
  while (start.size() < kBookBytesLooked) {
    const DosResult read = dos.Read(opened.value, std::span<std::uint8_t>(block));
    if (read.failed) read_failed = true;
    if (read.failed || read.value == 0) break;
    const std::string_view bytes(reinterpret_cast<const char*>(block.data()), read.value);
    evidence.Look(bytes);
    if (start.size() < block.size()) start.append(bytes);
  }
  // Reached after a failed read too, as the loop only breaks, so the handle is closed before
  // either return below.
  dos.Close(opened.value);
  if (read_failed || !evidence.MetBeyondAscii()) return std::nullopt;
  return GuessEncoding(start, evidence).encoding;
}

}  // namespace trovelin
